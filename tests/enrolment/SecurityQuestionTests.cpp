#include <gtest/gtest.h>

#include "CredentialTest.h"
#include "NavigationController.h"
#include "QXChooseSecurityQAViewController.h"
#include "QXSetSecurityQuestionViewController.h"
#include "TableView.h"
#include "TextField.h"
#include "catalogue/CredentialMessages.h"

namespace {

class SecurityQuestionTest : public CredentialTest {
  protected:
    std::size_t operationsOfType(std::uint8_t type) {
        std::size_t count = 0;
        for (const auto& operation : env->service().verifiedOperations())
            count += operation.type == type ? 1 : 0;
        return count;
    }
};

}  // namespace

// The slots open only once the service's list is there; saving needs two different
// questions, and an answer of blanks only is no answer. Nothing incomplete is sent.
TEST_F(SecurityQuestionTest, OnlyTwoDifferentAnsweredQuestionsAreSaved) {
    auto menu = std::make_shared<QXSetSecurityQuestionViewController>(manager, "no-token");
    push(menu);
    ASSERT_TRUE(drained());
    auto set = std::make_shared<QXSetSecurityQuestionViewController>(manager, "no-token");
    ui->visibleNavigationController()->pushViewController(set, false);
    // The list is still on its way: a tap on a slot does nothing.
    ASSERT_TRUE(set->isLoading());
    set->didSelectRowAtIndexPath(*set->questionTable(), {0, 0});
    settle();
    EXPECT_EQ(topName(), "QXSetSecurityQuestionViewController");
    ASSERT_TRUE(waitFor([&] { return set->securityQuestions().has_value(); }));
    ASSERT_EQ(set->securityQuestions()->size(), 5u);
    EXPECT_EQ(set->textForQuestionId(99), "?");
    const std::size_t saved = operationsOfType(VazaMid2SetSecurityAnswersReqMsg::kType);

    struct Case {
        std::int64_t question1;
        std::int64_t question2;
        const char* message;
    };
    const Case cases[] = {
        {-1, -1, "Du må registrere spørsmålene for å kunne lagre dem"},
        {11, -1, "Du må registrere spørsmålene for å kunne lagre dem"},
        {12, 12, "Du må registrere to forskjellige spørsmål"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        if (c.question1 != -1) set->setQuestion1Id(c.question1, "svar");
        if (c.question2 != -1) set->setQuestion2Id(c.question2, "svar");
        ASSERT_TRUE(ui->tap("storeButton"));
        EXPECT_EQ(waitForAlert(), c.message);
        ASSERT_TRUE(answerAlert("OK"));
    }
    ASSERT_TRUE(drained());
    EXPECT_EQ(operationsOfType(VazaMid2SetSecurityAnswersReqMsg::kType), saved);

    // Every question is offered when the other slot is empty; an answer of blanks stays
    // on the choose screen.
    auto fresh = std::make_shared<QXSetSecurityQuestionViewController>(manager, "no-token");
    auto choose = std::make_shared<QXChooseSecurityQAViewController>(
        manager, 2, *set->securityQuestions(), fresh);
    EXPECT_EQ(choose->questionObjects().size(), 5u);
    ui->visibleNavigationController()->pushViewController(choose, true);
    settle();
    choose->didSelectRowAtIndexPath(*choose->questionTable(), {0, 0});
    settle();
    ASSERT_TRUE(choose->answerField());
    ASSERT_TRUE(typeInto(choose->answerField(), "   "));
    ASSERT_TRUE(ui->tap("storeButton"));
    EXPECT_EQ(waitForAlert(), "Du må skrive inn et svar.");
    ASSERT_TRUE(answerAlert("OK"));
    EXPECT_EQ(topName(), "QXChooseSecurityQAViewController");
    EXPECT_EQ(fresh->questionID2(), -1);

    // The answer field takes no character the message cannot carry, so the answers never
    // make a request that cannot be built.
    choose->answerField()->setTextValue("");
    ASSERT_TRUE(typeInto(choose->answerField(), "Blå€bær✓"));
    EXPECT_EQ(choose->answerField()->textValue(), "Blåbær");
}
