#pragma once

#include <memory>
#include <string>
#include <vector>

#include "View.h"
#include "ViewController.h"

// A screen that writes every lifecycle call into a shared journal as "Name.call", with
// "(a)" for an animated appearance call.
class Probe : public ui::ViewController {
  public:
    using Journal = std::vector<std::string>;

    Probe(std::string name, std::shared_ptr<Journal> journal)
        : name_(std::move(name)), journal_(std::move(journal)) {}

    std::string className() const override { return name_; }

    void viewDidLoad() override { note("viewDidLoad"); }
    void viewWillAppear(bool animated) override { note("viewWillAppear", animated); }
    void viewDidAppear(bool animated) override { note("viewDidAppear", animated); }
    void viewWillDisappear(bool animated) override { note("viewWillDisappear", animated); }
    void viewDidDisappear(bool animated) override { note("viewDidDisappear", animated); }
    void willMoveToParentViewController(ui::ViewController* parent) override {
        if (parent) note("willMoveToParent");
    }
    void didMoveToParentViewController(ui::ViewController* parent) override {
        note(parent ? "didMoveToParent" : "didMoveToNoParent");
    }
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation to, double) override {
        note("willRotateTo" + std::to_string(static_cast<int>(to)));
    }
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override {
        note("didRotateFrom" + std::to_string(static_cast<int>(from)));
    }

  protected:
    void loadView() override {
        ui::ViewController::loadView();
        ui::setBackgroundColor(view(), Qt::white);
    }

    void note(const std::string& call, bool animated = false) {
        journal_->push_back(name_ + "." + call + (animated ? "(a)" : ""));
    }

  private:
    std::string name_;
    std::shared_ptr<Probe::Journal> journal_;
};

// Takes and clears what the journal holds.
inline std::vector<std::string> take(const std::shared_ptr<Probe::Journal>& journal) {
    std::vector<std::string> taken;
    taken.swap(*journal);
    return taken;
}

// A white screen that keeps its journal to itself.
inline std::shared_ptr<Probe> blank() {
    return std::make_shared<Probe>("Blank", std::make_shared<Probe::Journal>());
}
