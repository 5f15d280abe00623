// The recursive readers of outside text (expressions, XPath queries, form descriptions)
// bound their nesting. Their deepest accepted inputs and the first refused ones must end
// with a result or a clear error on a thread whose stack is no larger than the engine's
// threads get on Windows (1 MB): this build's frames (64-bit, unoptimised, with the
// sanitizers' guard zones) are larger than those of the 32-bit release build, so what
// fits here fits there.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "interpreter/expression.h"
#include "interpreter/xml_documents.h"
#include "platform/fake/fake_platform.h"
#include "ui/form_description.h"

namespace zev {
namespace {

constexpr size_t kWindowsThreadStack = size_t{1} << 20;

// Runs body to its end on a thread with a stack of stack_bytes.
void RunOnStack(size_t stack_bytes, const std::function<void()>& body) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            (*static_cast<const std::function<void()>*>(argument))();
            return nullptr;
        },
        const_cast<std::function<void()>*>(&body));
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(started, 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

SystemInfo& System() {
    static fake::FakeSystemInfo system;
    return system;
}

Text Repeat(TextView part, size_t count) {
    Text text;
    for (size_t i = 0; i < count; ++i) text += part;
    return text;
}

TEST(ReaderDepth, ExpressionsAtAndPastTheBoundEndOnAWindowsSizedStack) {
    const auto nested = [](size_t depth) { return Text(depth, u'(') + uR"("1" = "1")" + Text(depth, u')'); };
    RunOnStack(kWindowsThreadStack, [&] {
        EXPECT_EQ(EvaluateExpression(nested(kMaxExpressionNesting)), ExpressionResult::True);
        EXPECT_TRUE(IsValidExpression(nested(kMaxExpressionNesting)));
        for (bool evaluate : {true, false}) {
            try {
                if (evaluate)
                    (void)EvaluateExpression(nested(kMaxExpressionNesting + 1));
                else
                    (void)IsValidExpression(nested(kMaxExpressionNesting + 1));
                ADD_FAILURE() << (evaluate ? "evaluated" : "checked");
            } catch (const ExpressionNestingError& error) {
                EXPECT_STREQ(error.what(), "The expression nests parentheses more than 256 levels deep");
            }
        }
    });
}

TEST(ReaderDepth, XPathQueriesOfEveryNestingShapeEndOnAWindowsSizedStack) {
    const std::string document = "<a><b>1</b></a>";
    // Each shape nests one construct of the query language depth times; every depth up
    // to well past the bound either gives a result or is refused with the reader's error.
    const struct {
        const char* shape;
        std::function<Text(size_t)> query;
    } shapes[] = {
        {"parentheses", [](size_t d) { return Text(d, u'(') + u"b" + Text(d, u')'); }},
        {"predicates", [](size_t d) { return u"b" + Repeat(u"[b", d) + Text(d, u']'); }},
        {"function calls", [](size_t d) { return Repeat(u"string(", d) + u"b" + Text(d, u')'); }},
        {"negations", [](size_t d) { return Text(d, u'-') + u"1"; }},
        {"location steps", [](size_t d) { return u"." + Repeat(u"/b", d); }},
        {"unions", [](size_t d) { return u"b" + Repeat(u"|b", d); }},
        {"comparisons", [](size_t d) { return u"1" + Repeat(u" = 1", d); }},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.shape);
        RunOnStack(kWindowsThreadStack, [&] {
            size_t refused_from = 0;
            for (size_t depth = 1; depth <= 300; ++depth) {
                try {
                    (void)EvaluateXPathChain(System(), document, shape.query(depth), 3);
                    EXPECT_EQ(refused_from, 0u) << "depth " << depth << " was read after a shallower one was refused";
                } catch (const XPathError& error) {
                    if (std::string(error.what()).find("Exceeded maximum allowed query depth") != std::string::npos &&
                        refused_from == 0)
                        refused_from = depth;
                }
            }
            EXPECT_NE(refused_from, 0u) << "no depth up to 300 was refused";
        });
    }
}

std::string NestedObjects(size_t levels) {
    std::string text;
    for (size_t i = 0; i < levels; ++i) text += "object O" + std::to_string(i) + ": TPanel\n";
    for (size_t i = 0; i < levels; ++i) text += "end\n";
    return text;
}

std::string NestedLists(size_t levels) {
    // The form is one level, each list one more.
    return "object F: TForm\n  L = " + std::string(levels - 1, '(') + "'x'" + std::string(levels - 1, ')') + "\nend\n";
}

std::string NestedCollections(size_t levels) {
    std::string text = "object F: TForm\n  C = ";
    for (size_t i = 1; i < levels; ++i) text += "<item\n P = ";
    text += "1";
    for (size_t i = 1; i < levels; ++i) text += " end>";
    return text + "\nend\n";
}

std::string HalfObjectsHalfLists(size_t levels) {
    const size_t objects = levels / 2;
    std::string text;
    for (size_t i = 0; i < objects; ++i) text += "object O: TPanel\n";
    text += "L = " + std::string(levels - objects, '(') + std::string(levels - objects, ')') + "\n";
    for (size_t i = 0; i < objects; ++i) text += "end\n";
    return text;
}

TEST(ReaderDepth, FormDescriptionsAtAndPastTheBoundEndOnAWindowsSizedStack) {
    const struct {
        const char* shape;
        std::string (*text)(size_t);
    } shapes[] = {
        {"objects", NestedObjects},
        {"lists", NestedLists},
        {"collections", NestedCollections},
        {"objects and lists", HalfObjectsHalfLists},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.shape);
        RunOnStack(kWindowsThreadStack, [&] {
            const FormDescriptionResult deepest = ReadFormDescription(shape.text(kMaxFormNesting));
            EXPECT_TRUE(deepest.ok()) << ToUtf8(FormatFormDescriptionError(deepest.error));
            // The tree's own walks recurse as deep as the reader did.
            if (deepest.ok()) {
                EXPECT_EQ(deepest.root->FindObject(u"NoSuchObject"), nullptr);
                deepest.root->ForEachDescendant([](const FormObject&) {});
            }
            const FormDescriptionResult refused = ReadFormDescription(shape.text(kMaxFormNesting + 1));
            ASSERT_FALSE(refused.ok());
            EXPECT_EQ(refused.error.message, u"nesting deeper than 256 levels");
        });
    }
}

}  // namespace
}  // namespace zev
