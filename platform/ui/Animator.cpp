/*
 * Runs property animations and whole-view transitions, and keeps a log entry for each one started.
 * animate() records the wanted changes, logs them, ends running animations that clash, then either
 * builds a Qt animation group or applies the end state at once and schedules the completion on the
 * main loop. transition() follows the same two paths, but plays its change on an overlay made from
 * two snapshots. Both paths meet in complete(), which removes the record from running_, fills in
 * the log entry and calls the completion. An id missing from running_ counts as already ended, so
 * a late or repeated call to complete() does nothing.
 */
#include "Animator.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>
#include <chrono>
#include <cmath>
#include <sstream>

#include "MainLoop.h"
#include "View.h"

namespace ui {

// A null view records nothing. If that leaves the list empty, animate() moves nothing but still
// runs its completion after delay plus duration.
void AnimationChanges::setFrame(QWidget* view, const QRect& frame) {
    if (!view) return;
    Change change{view, Change::Kind::Frame, frame, 1, {}, {}};
    changes_.push_back(change);
}

void AnimationChanges::setAlpha(QWidget* view, double value) {
    if (!view) return;
    Change change{view, Change::Kind::Alpha, {}, value, {}, {}};
    changes_.push_back(change);
}

// An empty `apply` is dropped here, so the later steps call it without checking.
void AnimationChanges::setProgress(QWidget* view, const std::string& what,
                                   std::function<void(double)> apply) {
    if (!view || !apply) return;
    Change change{view, Change::Kind::Progress, {}, 1, what, std::move(apply)};
    changes_.push_back(change);
}

namespace {

// The class name comes from the meta object, so a class without Q_OBJECT shows the name of its
// nearest base that has it.
QString describe(const QWidget* view) {
    if (!view) return QStringLiteral("(gone)");
    QString text = QString::fromLatin1(view->metaObject()->className());
    if (!view->objectName().isEmpty())
        text += QLatin1Char('(') + view->objectName() + QLatin1Char(')');
    return text;
}

std::string describe(const AnimationChanges::Change& change) {
    std::ostringstream out;
    if (change.kind == AnimationChanges::Change::Kind::Frame) {
        out << "frame " << describe(change.view).toStdString() << ' ' << change.frame.x() << ','
            << change.frame.y() << ' ' << change.frame.width() << 'x' << change.frame.height();
    } else if (change.kind == AnimationChanges::Change::Kind::Progress) {
        out << change.what << ' ' << describe(change.view).toStdString();
    } else {
        out << "alpha " << describe(change.view).toStdString() << ' ' << change.alpha;
    }
    return out.str();
}

// Puts one change in its end state; progress changes get 1.0. A view deleted since recording is
// skipped, and so is its progress callback, which may well refer to that view.
void apply(const AnimationChanges::Change& change) {
    if (!change.view) return;
    if (change.kind == AnimationChanges::Change::Kind::Frame)
        setFrame(change.view, change.frame);
    else if (change.kind == AnimationChanges::Change::Kind::Progress)
        change.apply(1.0);
    else
        setAlpha(change.view, change.alpha);
}

// EaseInOut leaves the switch and shares the final return, which also covers a number outside the
// enum.
QEasingCurve easing(AnimationCurve curve) {
    switch (curve) {
        case AnimationCurve::EaseIn:
            return QEasingCurve::InQuad;
        case AnimationCurve::EaseOut:
            return QEasingCurve::OutQuad;
        case AnimationCurve::Linear:
            return QEasingCurve::Linear;
        case AnimationCurve::EaseInOut:
            break;
    }
    return QEasingCurve::InOutQuad;
}

// Rounds to the nearest millisecond, so 0.2 gives 200 and 0.0004 gives 0; a negative time becomes
// 0.
int milliseconds(double seconds) {
    return std::max(0, static_cast<int>(std::lround(seconds * 1000)));
}

// Draws a transition over the view it covers: the old look turning into the new one.
class TransitionOverlay : public QWidget {
  public:
    // The overlay is a child of the view, so it moves and dies with it. It lets mouse events
    // through, and needs its own show() because a child added to a visible parent starts hidden.
    TransitionOverlay(QWidget* view, QPixmap before, QPixmap after, Transition transition)
        : QWidget(view),
          before_(std::move(before)),
          after_(std::move(after)),
          transition_(transition) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(view->rect());
        raise();
        show();
    }

    void setProgress(double progress) {
        progress_ = progress;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF area = rect();
        switch (transition_) {
            case Transition::CrossDissolve:
                // The new look is drawn opaque underneath and only the old one fades, so the
                // background doesn't shine through halfway.
                painter.drawPixmap(area, after_, after_.rect());
                painter.setOpacity(1.0 - progress_);
                painter.drawPixmap(area, before_, before_.rect());
                break;
            case Transition::CoverVertical:
                painter.drawPixmap(area, before_, before_.rect());
                // The new look rises from the bottom edge: at progress 0.25 in an area 400 high it
                // is drawn 300 down.
                painter.drawPixmap(area.translated(0, area.height() * (1.0 - progress_)), after_,
                                   after_.rect());
                break;
            case Transition::FlipFromLeft:
            case Transition::FlipFromRight: {
                painter.fillRect(area, Qt::black);
                const double sign = transition_ == Transition::FlipFromLeft ? 1 : -1;
                const bool firstHalf = progress_ < 0.5;
                // The angle runs from 0 to 90 degrees with the old face, then from -90 back to 0
                // with the new one. Progress 0.25 gives 45 and 0.75 gives -45. The faces swap
                // while edge-on, and starting the second half at -90 keeps the new face from
                // appearing mirrored.
                const double angle = sign * (firstHalf ? progress_ * 180 : (progress_ - 1) * 180);
                QTransform transform;
                // Painter transforms apply to points in reverse order: the centre is moved to the
                // origin, turned, then moved back. Without the two shifts the view would swing
                // about its left edge.
                transform.translate(area.width() / 2, area.height() / 2);
                transform.rotate(angle, Qt::YAxis);
                transform.translate(-area.width() / 2, -area.height() / 2);
                painter.setTransform(transform);
                const QPixmap& face = firstHalf ? before_ : after_;
                painter.drawPixmap(area, face, face.rect());
                break;
            }
            case Transition::None:
                painter.drawPixmap(area, after_, after_.rect());
                break;
        }
    }

  private:
    QPixmap before_;
    QPixmap after_;
    Transition transition_;
    double progress_ = 0;
};

}  // namespace

// What is kept from the start of an animation until complete() removes it. `animation` is null
// when the end state was applied at once, and `overlay` is set for real transitions only. Both are
// QPointers because Qt may delete the objects first. A `completionTask` of 0 means there is no
// task to cancel.
struct Animator::Running {
    Id id = 0;
    Completion completion;
    std::vector<AnimationChanges::Change> targets;
    QPointer<QAbstractAnimation> animation;
    QPointer<QWidget> overlay;
    MainLoop::TaskId completionTask = 0;
};

Animator::Animator() = default;

Animator& Animator::shared() {
    static Animator animator;
    return animator;
}

void Animator::setMode(Mode mode) {
    mode_ = mode;
}

// Restoring the saved value rather than true keeps animations off after a nested call returns
// inside an outer one.
void Animator::performWithoutAnimation(const std::function<void()>& work) {
    const bool previous = enabled_;
    enabled_ = false;
    work();
    enabled_ = previous;
}

double Animator::clockSeconds() const {
    using namespace std::chrono;
    return duration<double>(MainLoop::main().now().time_since_epoch()).count() - logEpoch_;
}

// An id no longer in the log, as after clearLog(), gets a blank static entry, so complete() can
// write its result without a check. It is reset on each such call, so nothing written there lasts.
Animator::Entry& Animator::entry(Id id) {
    for (Entry& e : log_) {
        if (e.id == id) return e;
    }
    static Entry none;
    none = Entry{};
    return none;
}

void Animator::clearLog() {
    log_.clear();
    // The epoch is zeroed first so that clockSeconds() returns the raw clock. With an old epoch of
    // 100 and a clock at 130, the new epoch would otherwise become 30 instead of 130.
    logEpoch_ = 0;
    logEpoch_ = clockSeconds();
}

// Stays true until the completion is due, even when the end state was applied at the start.
bool Animator::isRunning(Id id) const {
    for (const auto& running : running_) {
        if (running->id == id) return true;
    }
    return false;
}

QRect Animator::frameAtRest(const QWidget* view) const {
    if (!view) return QRect();
    // Only a real animation still moves the view: elsewhere the end state came at once,
    // and a frame set since then is the one that holds.
    for (auto it = running_.rbegin(); it != running_.rend(); ++it) {
        if (!(*it)->animation) continue;
        // Both loops go from newest to oldest, so the frame recorded last wins.
        for (auto target = (*it)->targets.rbegin(); target != (*it)->targets.rend(); ++target) {
            if (target->view == view && target->kind == AnimationChanges::Change::Kind::Frame)
                return target->frame;
        }
    }
    return view->geometry();
}

// Adds up the resting origins on the way up. Point (5,5) in a view resting at (10,20), inside a
// panel resting at (100,0), maps to (115,25). The walk stops before the ancestor or a window, so
// their own positions aren't added.
QPoint Animator::mapToAtRest(const QWidget* view, const QPoint& point,
                             const QWidget* ancestor) const {
    if (!view) return point;
    if (!ancestor) ancestor = view->window();
    QPoint mapped = point;
    for (const QWidget* w = view; w && w != ancestor && !w->isWindow(); w = w->parentWidget())
        mapped += frameAtRest(w).topLeft();
    return mapped;
}

// The single end point of an animation, whether it ran out, was interrupted or was finished early.
// The record leaves running_ before the completion runs, so the completion sees the animation as
// ended and may start others.
void Animator::complete(Id id, bool finished) {
    std::shared_ptr<Running> running;
    for (auto it = running_.begin(); it != running_.end(); ++it) {
        if ((*it)->id == id) {
            running = *it;
            running_.erase(it);
            break;
        }
    }
    if (!running) return;
    if (running->overlay) {
        // Hidden at once because deleteLater() waits for the event loop, and the completion should
        // already find the view uncovered.
        running->overlay->hide();
        running->overlay->deleteLater();
    }
    Entry& e = entry(id);
    e.completedAt = clockSeconds();
    e.finished = finished;
    // Called last: a completion that starts an animation appends to log_, which can invalidate the
    // reference `e`.
    if (running->completion) running->completion(finished);
}

// The record must already be in running_, since the task id is stored there. A posted task leaves
// the id at 0 and can't be cancelled; if the animation ends earlier, the task later finds no
// record and does nothing.
void Animator::scheduleCompletion(Id id, double after) {
    using namespace std::chrono;
    auto task = [this, id] { complete(id, true); };
    const MainLoop::TaskId taskId =
        after <= 0 ? (MainLoop::main().post(task), 0)
                   : MainLoop::main().postDelayed(
                         duration_cast<MainLoop::Clock::duration>(duration<double>(after)), task);
    for (auto& running : running_) {
        if (running->id == id) running->completionTask = taskId;
    }
}

Animator::Id Animator::animate(const AnimationOptions& options,
                               const std::function<void(AnimationChanges&)>& changes,
                               Completion completion) {
    AnimationChanges recorded;
    // Runs before the new id is taken, so an animation started inside `changes` gets a lower id
    // and is already running when clashes are looked for.
    if (changes) changes(recorded);

    const Id id = ++lastId_;
    Entry e;
    e.id = id;
    e.label = options.label;
    e.duration = options.duration;
    e.delay = options.delay;
    e.curve = options.curve;
    e.animated = enabled_;
    e.startedAt = clockSeconds();
    for (const auto& change : recorded.changes()) e.changes.push_back(describe(change));
    log_.push_back(e);

    // A running animation of the same property of the same view gives way.
    std::vector<Id> interrupted;
    // Ids are gathered first because complete() erases from running_ and runs outside code, either
    // of which would break this iteration. An id may be gathered twice; the second complete()
    // finds nothing.
    for (const auto& running : running_) {
        for (const auto& target : running->targets) {
            for (const auto& change : recorded.changes()) {
                if (target.view && target.view == change.view && target.kind == change.kind &&
                    target.what == change.what)
                    interrupted.push_back(running->id);
            }
        }
    }
    for (Id other : interrupted) {
        for (const auto& running : running_) {
            // Stopping before the end doesn't emit finished(), so complete() is called by hand
            // with false. The view stays where it was, and the new animation starts from there.
            if (running->id == other && running->animation) running->animation->stop();
        }
        complete(other, false);
    }

    auto running = std::make_shared<Running>();
    running->id = id;
    running->completion = std::move(completion);
    running->targets = recorded.changes();
    running_.push_back(running);

    const bool real = mode_ == Mode::Real && enabled_ && options.duration + options.delay > 0 &&
                      !recorded.changes().empty();
    // The end state is set now, but the completion keeps its timing: a delay of 0.1 and a duration
    // of 0.2 make it due after 0.3 seconds. With animations off it is posted for the next turn.
    if (!real) {
        for (const auto& change : recorded.changes()) apply(change);
        scheduleCompletion(id, enabled_ ? options.delay + options.duration : 0);
        return id;
    }

    auto* group = new QSequentialAnimationGroup;  // deletes itself when stopped
    if (options.delay > 0) group->addPause(milliseconds(options.delay));
    // Each animation is a child of this group, which is a child of the outer one, so deleting the
    // outer group frees them all.
    auto* together = new QParallelAnimationGroup(group);
    group->addAnimation(together);
    for (const auto& change : recorded.changes()) {
        auto* animation = new QVariantAnimation(together);
        animation->setDuration(milliseconds(options.duration));
        animation->setEasingCurve(easing(options.curve));
        QPointer<QWidget> view = change.view;
        if (change.kind == AnimationChanges::Change::Kind::Progress) {
            animation->setStartValue(0.0);
            animation->setEndValue(1.0);
            auto step = change.apply;
            // With the view as context, Qt drops the connection when the view is destroyed, so the
            // callback doesn't outlive it.
            QObject::connect(animation, &QVariantAnimation::valueChanged, view,
                             [view, step](const QVariant& value) {
                                 if (view) step(value.toDouble());
                             });
        } else if (change.kind == AnimationChanges::Change::Kind::Frame) {
            // Position and size each move on their own: Qt's own rectangle steps move the
            // edges and can change the size by a point when only the position moves.
            const QRect from = view->geometry();
            // Both ends are fixed now, even when a pause comes first; a direct move during the
            // delay is overwritten once the steps begin.
            const QRect to = change.frame;
            animation->setStartValue(0.0);
            animation->setEndValue(1.0);
            QObject::connect(animation, &QVariantAnimation::valueChanged, view,
                             [view, from, to](const QVariant& value) {
                                 if (!view) return;
                                 const double p = value.toDouble();
                                 auto step = [p](int a, int b) {
                                     // From 10 to 20 at 0.25 gives 12.5, rounded to 13. Equal
                                     // start and end values stay exact throughout.
                                     return static_cast<int>(std::lround(a + (b - a) * p));
                                 };
                                 setFrame(view,
                                          QRect(step(from.x(), to.x()), step(from.y(), to.y()),
                                                step(from.width(), to.width()),
                                                step(from.height(), to.height())));
                             });
        } else {
            animation->setStartValue(alpha(view));
            animation->setEndValue(change.alpha);
            QObject::connect(animation, &QVariantAnimation::valueChanged, view,
                             [view](const QVariant& value) {
                                 if (view) setAlpha(view, value.toDouble());
                             });
        }
        together->addAnimation(animation);
    }
    running->animation = group;
    QObject::connect(group, &QAbstractAnimation::finished, [this, id] { complete(id, true); });
    // The record, its pointer and the connection are in place before the start, so complete()
    // finds the record however soon the group ends.
    group->start(QAbstractAnimation::DeleteWhenStopped);
    return id;
}

Animator::Id Animator::transition(QWidget* view, Transition kind, double duration,
                                  const std::function<void()>& changes, Completion completion,
                                  const std::string& label) {
    const Id id = ++lastId_;
    Entry e;
    e.id = id;
    e.label = label;
    e.duration = duration;
    e.transition = kind;
    e.animated = enabled_;
    e.startedAt = clockSeconds();
    e.changes.push_back("transition " + describe(view).toStdString());
    log_.push_back(e);

    // `targets` stays empty, so animate() doesn't interrupt a transition and finish() has no end
    // state to apply.
    auto running = std::make_shared<Running>();
    running->id = id;
    running->completion = std::move(completion);
    running_.push_back(running);

    const bool real = mode_ == Mode::Real && enabled_ && duration > 0 && view &&
                      kind != Transition::None && view->isVisible();
    if (!real) {
        if (changes) changes();
        scheduleCompletion(id, enabled_ ? duration : 0);
        return id;
    }

    // The order matters: the old look is grabbed before the changes, and the new one before the
    // overlay exists, since grab() also draws children.
    QPixmap before = view->grab();
    if (changes) changes();
    // Delivers pending layout requests now; otherwise the second snapshot could show the new
    // content in its old arrangement.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QPixmap after = view->grab();
    auto* overlay = new TransitionOverlay(view, std::move(before), std::move(after), kind);
    running->overlay = overlay;
    // Has no parent, so it runs on and the completion still comes if the view and its overlay are
    // destroyed midway.
    auto* animation = new QVariantAnimation;
    animation->setDuration(milliseconds(duration));
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    QPointer<TransitionOverlay> target = overlay;
    QObject::connect(animation, &QVariantAnimation::valueChanged, overlay,
                     [target](const QVariant& v) {
                         if (target) target->setProgress(v.toDouble());
                     });
    running->animation = animation;
    QObject::connect(animation, &QAbstractAnimation::finished, [this, id] { complete(id, true); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return id;
}

// An unknown or completed id is ignored. The animation and any delayed task are stopped first,
// then the end state is applied, so the completion sees the final look.
void Animator::finish(Id id) {
    std::shared_ptr<Running> found;
    for (const auto& running : running_) {
        if (running->id == id) found = running;
    }
    if (!found) return;
    if (found->animation) found->animation->stop();
    if (found->completionTask) MainLoop::main().cancel(found->completionTask);
    for (const auto& target : found->targets) apply(target);
    complete(id, true);
}

// Takes the oldest record each time instead of iterating, because completions can change the list.
// Animations they start are finished too, so a completion that always starts another would keep
// this going forever.
void Animator::finishAll() {
    while (!running_.empty()) finish(running_.front()->id);
}

void Animator::abandonAll() {
    // The list is moved out first, so running_ is already empty while the objects are being
    // destroyed.
    const auto running = std::move(running_);
    running_.clear();
    for (const auto& each : running) {
        if (each->completionTask) MainLoop::main().cancel(each->completionTask);
        // Deleted, not stopped: a stopped animation deletes itself only on a later turn.
        delete each->animation.data();
        delete each->overlay.data();
    }
}

// lastId_ is kept, so ids aren't reused and a completion task posted before the reset can't match
// a later animation.
void Animator::resetForTesting() {
    for (const auto& running : running_) {
        if (running->animation) running->animation->stop();
        if (running->completionTask) MainLoop::main().cancel(running->completionTask);
        if (running->overlay) running->overlay->deleteLater();
    }
    running_.clear();
    enabled_ = true;
    mode_ = Mode::Real;
    clearLog();
}

}  // namespace ui
