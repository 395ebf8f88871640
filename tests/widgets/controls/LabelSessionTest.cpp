// Labels and text views in a real session: line counts, the constraints inside a label, images
// from a loopback server, and markup.

#include "widgets/controls/Label.h"

#include "core/base/LogEntry.h"
#include "core/session/MorvixClient.h"
#include "platform/graphics/ResolvedFonts.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/rendering/TreeDump.h"
#include "tests/widgets/containers/ImageSessionFixture.h"
#include "widgets/controls/TextView.h"
#include "widgets/delegating/DelegatingLabel.h"
#include "widgets/delegating/DelegatingView.h"
#include "widgets/text/FontHelper.h"
#include "widgets/text/MarkupParser.h"

#include <algorithm>
#include <string>
#include <vector>

namespace morvix {
namespace {

using platform::LineBreakMode;
using platform::Value;

class LabelSessionTest : public testing::ImageSessionFixture {
protected:
    std::shared_ptr<Label> label(const char* id) { return widget<Label>(id); }
    int lines(const char* id) { return label(id)->textView()->numberOfLines(); }
    // The label's container with its inner views and constraints, with the inner views named.
    std::string constraints(const char* id)
    {
        auto label = this->label(id);
        label->textView()->setDebugName("text");
        if (label->imageView())
            label->imageView()->setDebugName("image");
        std::string dump;
        for (const auto& constraint : label->container()->constraints())
            dump += constraint->describe([](const platform::View* view) { return view ? view->debugName() : std::string("nil"); }) + "\n";
        return dump;
    }
};

TEST_F(LabelSessionTest, LineCountsConstraintsAndTheTextOrImageChoice)
{
    start(R"(["create","l1","zub.widgets.Label",{"parent":"w1","bounds":[10,10,200,60],"text":"one\ntwo\nthree"}],
        ["create","l2","zub.widgets.Label",{"parent":"w1","bounds":[10,80,200,80],"style":["WRAP"],
            "text":"A longer text that wraps between its words at the width of the label"}],
        ["create","l3","zub.widgets.Label",{"parent":"w1","bounds":[10,170,200,30],"maxLines":1,"text":"a\nb","alignment":"center"}],
        ["create","l4","zub.widgets.Label",{"parent":"w1","bounds":[10,210,200,60],"style":["WRAP"],"maxLines":2,
            "alignment":"right","text":"Two lines at most, however long the text grows in the end"}],
        ["create","l5","zub.widgets.Label",{"parent":"w1","bounds":[10,280,200,30],"alignment":"middle"}],
        ["create","l6","zub.widgets.Label",{"parent":"w1","bounds":[10,320,200,60],"alignment":"center","text":"replaced",
            "image":["wide.png",80,30]}])");
    EXPECT_EQ(lines("l1"), 3) << "one line per newline-separated piece";
    EXPECT_EQ(label("l1")->textView()->lineBreakMode(), LineBreakMode::TruncateTail);
    apply(R"(["set","l1",{"text":"a\n"}])");
    EXPECT_EQ(lines("l1"), 2);
    EXPECT_EQ(lines("l2"), 0) << "WRAP without maxLines is unlimited";
    EXPECT_EQ(label("l2")->textView()->lineBreakMode(), LineBreakMode::WordWrap);
    EXPECT_EQ(label("l2")->textView()->preferredMaxLayoutWidth(), 200) << "wraps at the widget's width";
    EXPECT_GT(label("l2")->container()->intrinsicContentSize().height, label("l3")->container()->intrinsicContentSize().height);
    EXPECT_EQ(lines("l3"), 1);
    EXPECT_EQ(lines("l4"), 2);
    apply(R"(["set","l4",{"maxLines":null}])");
    EXPECT_EQ(lines("l4"), 0);

    // Empty: the text view does not show, no image view is made, and the container has no
    // natural size.
    auto l5 = label("l5");
    EXPECT_TRUE(l5->textView()->isHidden());
    EXPECT_FALSE(l5->imageView());
    EXPECT_EQ(l5->container()->subviews().size(), 1u);
    EXPECT_EQ(l5->container()->intrinsicContentSize(),
        (platform::Size { platform::View::kNoIntrinsicMetric, platform::View::kNoIntrinsicMetric }));

    EXPECT_EQ(constraints("l3"), "text.top == l3.top @1000\n"
                                 "text.width == l3.width @1000\n"
                                 "text.centerX == l3.centerX @1000\n");
    EXPECT_EQ(constraints("l4"), "text.top == l4.top @1000\n"
                                 "text.width == l4.width @1000\n"
                                 "text.right == l4.right @1000\n");
    EXPECT_EQ(label("l4")->textView()->contentHuggingPriority(platform::LayoutAxis::Vertical), 1000);
    EXPECT_EQ(label("l5")->textView()->textAlignment(), platform::TextAlignment::Left) << "anything else aligns left";

    // The image replaced the text and sized the image view by constraints; the image view lies
    // below the text view.
    auto l6 = label("l6");
    ASSERT_TRUE(l6->imageView());
    ASSERT_EQ(l6->container()->subviews().size(), 2u);
    EXPECT_EQ(l6->container()->subviews()[0], l6->imageView());
    EXPECT_EQ(l6->container()->subviews()[1], l6->textView());
    EXPECT_EQ(apply(R"(["get","l6","text"])"), std::nullopt);
    EXPECT_TRUE(l6->textView()->isHidden());
    EXPECT_FALSE(l6->imageView()->isHidden());
    EXPECT_EQ(constraints("l6"), "text.top == l6.top @1000\n"
                                 "text.width == l6.width @1000\n"
                                 "text.centerX == l6.centerX @1000\n"
                                 "image.top == l6.top @1000\n"
                                 "image.centerX == l6.centerX @1000\n"
                                 "image.width == 80 @1000\n"
                                 "image.height == 30 @1000\n");
    EXPECT_EQ(l6->imageView()->frame(), (platform::Rect { 60, 0, 80, 30 }));
    EXPECT_EQ(l6->container()->intrinsicContentSize(), (platform::Size { 80, 30 }));

    // A second image replaces the size constraints; a text then replaces the image.
    apply(R"(["set","l6",{"alignment":"right","image":["small.png",50,50]}])");
    ASSERT_TRUE(imagesSettled());
    EXPECT_EQ(l6->imageView()->frame(), (platform::Rect { 150, 0, 50, 50 }));
    apply(R"(["set","l6",{"text":"Text again"}])");
    EXPECT_EQ(apply(R"(["get","l6","image"])"), std::nullopt);
    EXPECT_TRUE(l6->imageView()->isHidden());
    EXPECT_FALSE(l6->imageView()->image());
    EXPECT_EQ(apply(R"(["get","l6","text"])"), Value("Text again"));
    // An image value of fewer than three items clears the image.
    apply(R"(["set","l6",{"image":["small.png",50]}])");
    EXPECT_FALSE(l6->imageView()->image());
    EXPECT_FALSE(l6->textView()->isHidden());
    picture("labels.png");

    // Destroyed while its image loads, a label lets the load end without it.
    l5->setImage(Value::parse(R"(["big.png",600,600])"));
    ASSERT_TRUE(l5->imageView());
    apply(R"(["destroy","l5"])");
    EXPECT_FALSE(l5->imageView());
    EXPECT_TRUE(imagesSettled());
}

// A label gives its text view only what changed: every change of text, markup, font and colour
// still shows, alone or together, and a move shows the same again.
TEST_F(LabelSessionTest, TheTextViewShowsEveryChangeOfTextMarkupFontAndColour)
{
    start(R"(["create","l1","zub.widgets.Label",{"parent":"w1","bounds":[10,10,200,60],"text":"<b>Row</b>"}],
        ["create","c1","zub.widgets.Composite",{"parent":"w1","bounds":[0,100,320,100]}])");
    auto text = label("l1")->textView();
    auto labelFont = FontHelper::labelFont();
    EXPECT_EQ(text->text(), "<b>Row</b>");
    EXPECT_EQ(text->font(), labelFont);
    EXPECT_EQ(text->textColor(), platform::Color::black());
    apply(R"(["set","l1",{"foreground":[0,0,255]}])");
    EXPECT_EQ(text->textColor(), platform::Color::fromRGBA(0, 0, 1));
    apply(R"(["set","l1",{"markupEnabled":true}])");
    EXPECT_EQ(text->text(), "Row");
    ASSERT_TRUE(text->attributedText().attributesAt(0).font);
    EXPECT_TRUE(text->attributedText().attributesAt(0).font->isBold());
    apply(R"(["set","l1",{"markupEnabled":false,"font":[["DejaVu Sans"],20,false,false]}])");
    EXPECT_EQ(text->text(), "<b>Row</b>");
    EXPECT_EQ(text->font().pointSize(), 20);
    apply(R"(["set","l1",{"parent":"c1"}])");
    EXPECT_EQ(text->text(), "<b>Row</b>");
    EXPECT_EQ(text->font().pointSize(), 20);
    EXPECT_EQ(text->textColor(), platform::Color::fromRGBA(0, 0, 1));
    apply(R"(["set","l1",{"font":null,"foreground":null,"text":""}])");
    EXPECT_EQ(text->text(), "");
    EXPECT_EQ(text->font(), labelFont);
    EXPECT_EQ(text->textColor(), platform::Color::black());
    apply(R"(["set","l1",{"text":"<b>Row</b>"}])");
    EXPECT_EQ(text->text(), "<b>Row</b>");
}

// A label that moves keeps the constraints placing its inner views when they end its
// container's list as placing them again would leave it, and lays out as a label placed there
// afresh; constraints after them (an image's size) or another alignment have them made again,
// at the end of the list.
TEST_F(LabelSessionTest, AMovedLabelKeepsThePlacementItWouldMakeAgain)
{
    start(R"(["create","l1","zub.widgets.Label",{"parent":"w1","bounds":[10,10,200,60],"alignment":"center","text":"Moved"}],
        ["create","c1","zub.widgets.Composite",{"parent":"w1","bounds":[0,100,320,100]}],
        ["create","l2","zub.widgets.Label",{"parent":"c1","bounds":[10,10,200,60],"alignment":"center","text":"Moved"}])");
    auto l1 = label("l1");
    auto placed = l1->container()->constraints();
    ASSERT_EQ(placed.size(), 3u) << "the text view's alone: no image view before an image";
    apply(R"(["set","l1",{"parent":"c1"}])");
    EXPECT_EQ(l1->container()->constraints(), placed);
    EXPECT_EQ(l1->textView()->frame(), label("l2")->textView()->frame());
    EXPECT_EQ(l1->textView()->frame().width(), 200);

    apply(R"(["set","l1",{"alignment":"right"}])");
    EXPECT_NE(l1->container()->constraints().front(), placed.front());
    apply(R"(["set","l1",{"image":["wide.png",80,30]}])");
    ASSERT_TRUE(imagesSettled());
    auto sized = l1->container()->constraints();
    ASSERT_EQ(sized.back()->firstAttribute(), platform::LayoutAttribute::Height);
    apply(R"(["set","l1",{"parent":"w1"}])");
    ASSERT_TRUE(imagesSettled());
    EXPECT_NE(l1->container()->constraints().front(), sized.front()) << "the image's size stood after the placement";
    EXPECT_EQ(l1->imageView()->frame(), (platform::Rect { 120, 0, 80, 30 }));
}

// Past the faces at sizes the process may resolve, a label's font is drawn as the nearest one
// resolved, and the session hears of it once, from the first label, however many follow.
TEST_F(LabelSessionTest, FontsPastTheBoundDrawAsTheNearestAndTheSessionHearsOnce)
{
    start(R"(["create","sized","zub.widgets.Label",{"parent":"w1","bounds":[10,10,300,30],"text":"Sized",
        "font":[["DejaVu Sans"],30,false,false]}])");
    std::vector<std::string> log;
    client->setLogObserver([&](const LogEntry& entry) { log.push_back(entry.message()); }, MorvixClient::LogDelivery::AnyThread);
    // The tests after this one start from no font resolved, whatever happens here.
    struct Forget {
        ~Forget() { platform::ResolvedFonts::forgetForTesting(); }
    } forgetAfter;
    platform::ResolvedFonts::forgetForTesting();
    platform::Font::system(30).ascent();
    for (double size = 100; platform::ResolvedFonts::statistics().resolved < platform::ResolvedFonts::kMaximumFonts; ++size)
        platform::Font::system(size).ascent();
    for (int i = 0; i < 10; ++i) {
        auto create = R"(["create","l)" + std::to_string(i) + R"(","zub.widgets.Label",{"parent":"w1","bounds":[10,50,300,30],
            "text":"Sized","font":[["DejaVu Sans"],)" + std::to_string(30 + i) + ".5,false,false]}]";
        apply(create.c_str());
    }
    auto isWarning = [](const std::string& line) { return line.find("at most 256 faces at sizes") != std::string::npos; };
    EXPECT_EQ(std::count_if(log.begin(), log.end(), isWarning), 1);
    auto warning = std::find_if(log.begin(), log.end(), isWarning);
    EXPECT_TRUE(warning != log.end() && warning->starts_with("label l0: "));
    EXPECT_TRUE(label("l9")->textView()->font().isStandIn());
    EXPECT_EQ(label("l9")->textView()->font().pointSize(), 39.5);
    EXPECT_EQ(label("l9")->container()->intrinsicContentSize(), label("sized")->container()->intrinsicContentSize())
        << "drawn at the nearest size resolved, 30";
}

// A label of markup that changes its formatting every few characters keeps its text and a
// bounded number of runs, whatever the size of the markup, and the session hears once that
// formatting was left out.
TEST_F(LabelSessionTest, ALongMarkupLabelKeepsABoundedMultipleOfItsText)
{
    start(R"(["create","c0","zub.widgets.Composite",{"parent":"w1","bounds":[0,0,10,10]}])");
    std::vector<std::string> log;
    client->setLogObserver([&](const LogEntry& entry) { log.push_back(entry.message()); }, MorvixClient::LogDelivery::AnyThread);
    std::string markup;
    while (markup.size() < (std::size_t(2) << 20))
        markup += "<b>one</b> <i>two</i> <ins>six</ins> <big>ten</big> ";
    for (const char* id : { "m1", "m2" }) {
        Value create = Value::array({ "create", id, "zub.widgets.Label",
            Value { { "parent", "w1" }, { "bounds", Value::array({ 10, 10, 300, 200 }) }, { "style", Value::array({ "WRAP" }) },
                { "markupEnabled", true }, { "text", markup } } });
        apply(create.dump().c_str());
    }
    auto text = label("m1")->textView();
    EXPECT_LE(text->heldTextBytes(), text->text().size() + MarkupParser::kMostRuns * 16 + 65536)
        << "the text and at most " << MarkupParser::kMostRuns << " runs of 16 bytes";
    EXPECT_TRUE(text->attributedText().attributesAt(0).font->isBold());
    EXPECT_TRUE(text->attributedText().attributesAt(4).font->isItalic());
    EXPECT_EQ(text->attributedText().attributesAt(8).underlineStyle, 1);
    EXPECT_EQ(text->attributedText().attributesAt(12).font->pointSize(), FontHelper::labelFont().pointSize() * 1.25);
    EXPECT_GT(label("m2")->container()->intrinsicContentSize().height, 0);

    auto isWarning = [](const std::string& line) { return line.find("runs kept") != std::string::npos; };
    EXPECT_EQ(std::count_if(log.begin(), log.end(), isWarning), 1);
    auto warning = std::find_if(log.begin(), log.end(), isWarning);
    EXPECT_TRUE(warning != log.end() && warning->starts_with("m1: ")) << (warning != log.end() ? *warning : "");
}

TEST_F(LabelSessionTest, TextViewLinesAlignmentAndMarkup)
{
    start(R"(["create","t1","morvix.TextView",{"parent":"w1","bounds":[10,10,200,60],"maxLines":2,"alignment":"right",
            "text":"A text view shows two lines of this text at most, with an ellipsis at the end"}],
        ["create","t2","morvix.TextView",{"parent":"w1","bounds":[10,80,200,60],"maxLines":1.9,"markupEnabled":true,
            "text":"<b>Bold</b> and plain"}])");
    auto t1 = widget<TextView>("t1")->label();
    EXPECT_EQ(t1->numberOfLines(), 2);
    EXPECT_EQ(t1->lineBreakMode(), LineBreakMode::TruncateTail);
    EXPECT_EQ(t1->textAlignment(), platform::TextAlignment::Right);
    for (const char* limit : { "0", "-3", "null" }) {
        apply((std::string(R"(["set","t1",{"maxLines":)") + limit + "}]").c_str());
        EXPECT_EQ(t1->numberOfLines(), 0) << limit;
        EXPECT_EQ(t1->lineBreakMode(), LineBreakMode::WordWrap) << limit;
    }
    apply(R"(["set","t1",{"alignment":"middle"}])");
    EXPECT_EQ(t1->textAlignment(), platform::TextAlignment::Left);

    // Markup shows bold runs; switched off, the same text shows plain in the label's font.
    auto t2 = widget<TextView>("t2")->label();
    EXPECT_EQ(t2->numberOfLines(), 1);
    EXPECT_EQ(t2->text(), "Bold and plain");
    ASSERT_TRUE(t2->attributedText().attributesAt(0).font);
    EXPECT_TRUE(t2->attributedText().attributesAt(0).font->isBold());
    apply(R"(["set","t2",{"markupEnabled":false,"foreground":[0,0,255]}])");
    EXPECT_EQ(t2->text(), "<b>Bold</b> and plain");
    EXPECT_FALSE(t2->attributedText().attributesAt(0).font->isBold());
    EXPECT_EQ(t2->textColor(), platform::Color::fromRGBA(0, 0, 1));
    apply(R"(["set","t2",{"text":""}])");
    EXPECT_EQ(t2->text(), "");
    EXPECT_EQ(t2->attributedText().runs().size(), 0u) << "no stale runs";
    picture("text-views.png");
}

} // namespace
} // namespace morvix
