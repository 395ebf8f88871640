// Image views and the zoom view of a label in a real session, with images from a loopback
// server, touched through the touch driver.

#include "widgets/containers/ImageView.h"

#include "platform/ui/ScrollView.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/gestures/TouchDriver.h"
#include "platform/ui/rendering/PicturesInFlight.h"
#include "tests/widgets/containers/ImageSessionFixture.h"
#include "widgets/containers/UIZoomImageView.h"
#include "widgets/controls/Label.h"
#include "widgets/delegating/DelegatingImageView.h"
#include "widgets/delegating/DelegatingView.h"

namespace morvix {
namespace {

using platform::ContentMode;
using platform::Value;

// Fixture for these session tests; it adds only the helper below.
class ImageViewSessionTest : public testing::ImageSessionFixture {
protected:
    // The ImageView widget shows its picture through an inner DelegatingImageView, and every
    // content-mode, tint and touch check reads that inner view.
    std::shared_ptr<DelegatingImageView> shown(const char* id) { return widget<ImageView>(id)->imageView(); }
};

TEST_F(ImageViewSessionTest, ScaleModesAutoChoiceTintTouchesAndFailedLoads)
{
    // i1 is 100 x 100 with a 50 x 50 image. i2 is exactly 50 x 50 with the same image. i3 asks for
    // "Fit" with a capital letter, so it keeps "auto" and is fitted only because 600 is larger
    // than its 100.
    start(R"(["create","i1","morvix.ImageView",{"parent":"w1","bounds":[0,0,100,100],"image":["small.png",50,50]}],
        ["create","i2","morvix.ImageView",{"parent":"w1","bounds":[110,0,50,50],"image":["small.png",50,50]}],
        ["create","i3","morvix.ImageView",{"parent":"w1","bounds":[170,0,100,100],"scaleMode":"Fit","image":["big.png",600,600]}])");
    auto i1 = shown("i1");
    ASSERT_TRUE(i1->image());
    EXPECT_EQ(i1->image()->size(), (platform::Size { 50, 50 }));
    EXPECT_EQ(i1->contentMode(), ContentMode::Center) << "a small image is centred unscaled";
    EXPECT_EQ(shown("i2")->contentMode(), ContentMode::Center) << "an image the size of the view counts as inside";
    EXPECT_EQ(shown("i3")->contentMode(), ContentMode::ScaleAspectFit) << "a large image is fitted";
    EXPECT_EQ(apply(R"(["get","i3","scaleMode"])"), Value("auto")) << "mode names are case-sensitive";

    // Every size change chooses again, before the resize is reported.
    apply(R"(["set","i1",{"bounds":[0,0,40,40]}])");
    // The 50 x 50 image no longer fits inside 40 x 40, so "auto" switches to fitting. Growing the
    // view back to 100 x 100 returns it to Center.
    EXPECT_EQ(i1->contentMode(), ContentMode::ScaleAspectFit);
    apply(R"(["set","i1",{"bounds":[0,0,100,100]}])");
    EXPECT_EQ(i1->contentMode(), ContentMode::Center);

    // Each lowercase name maps to one content mode, and "none" means centred and unscaled. The
    // loop below checks that the view takes each mode and that the widget reads the same name
    // back.
    const std::pair<const char*, ContentMode> modes[] = { { "fit", ContentMode::ScaleAspectFit },
        { "fill", ContentMode::ScaleAspectFill }, { "stretch", ContentMode::ScaleToFill }, { "none", ContentMode::Center } };
    for (auto [name, mode] : modes) {
        apply((std::string(R"(["set","i3",{"scaleMode":")") + name + "\"}]").c_str());
        EXPECT_EQ(shown("i3")->contentMode(), mode) << name;
        EXPECT_EQ(apply(R"(["get","i3","scaleMode"])"), Value(name));
    }
    // The loop ends on "none", so the 600 x 600 image stays centred even in a 40 x 40 view.
    apply(R"(["set","i3",{"bounds":[170,0,40,40]}])");
    EXPECT_EQ(shown("i3")->contentMode(), ContentMode::Center) << "only \"auto\" chooses by size";

    // "foreground" is the tint and nothing else.
    apply(R"(["set","i1",{"foreground":[255,0,0]}])");
    // Colour channels 0 to 255 become 0 to 1 in the tint. The widget's own foreground stays unset,
    // and reading the value back appends alpha 255.
    EXPECT_EQ(i1->tintColor(), platform::Color::fromRGBA(1, 0, 0));
    EXPECT_FALSE(widget("i1")->foreground());
    EXPECT_EQ(apply(R"(["get","i1","foreground"])"), Value::parse("[255,0,0,255]"));

    // A failed load keeps the image shown; null clears it at once.
    auto before = i1->image();
    apply(R"(["set","i1",{"image":["missing.png",50,50]}])");
    // The failed request has to finish before the comparison means anything. The request path then
    // shows the relative name resolved under /app/.
    ASSERT_TRUE(imagesSettled());
    EXPECT_EQ(i1->image(), before);
    EXPECT_EQ(server.requests().back().path, "/app/missing.png");
    apply(R"(["set","i2",{"image":null}])");
    EXPECT_FALSE(shown("i2")->image());

    // Touches: taken until the first listen, then exactly while a raw touch event is listened.
    EXPECT_TRUE(i1->isUserInteractionEnabled());
    // Any listen ends the default of taking touches, even one that turns an event off.
    apply(R"(["listen","i1",{"touchend":false}])");
    EXPECT_FALSE(i1->isUserInteractionEnabled());
    apply(R"(["listen","i1",{"touchstart":true}])");
    EXPECT_TRUE(i1->isUserInteractionEnabled());
    // Counts the posts before the tap, so the lambda scans only newer bodies. It returns "id
    // event" of the first notify operation found, or an empty string.
    std::size_t sent = posts().size();
    auto touched = [&] {
        auto bodies = posts();
        for (std::size_t index = sent; index < bodies.size(); ++index) {
            for (const auto& operation : bodies[index]["operations"]) {
                if (operation[0] == "notify")
                    return operation[1].get<std::string>() + " " + operation[2].get<std::string>();
            }
        }
        return std::string();
    };
    // (50, 50) falls inside i1, which is back at 0,0,100,100. The notify arrives asynchronously,
    // so it is polled for.
    harness.touches().tap({ 50, 50 });
    EXPECT_TRUE(waitUntil([&] { return !touched().empty(); }));
    EXPECT_EQ(touched(), "i1 touchstart");
    apply(R"(["listen","i1",{"touchstart":false}])");
    EXPECT_FALSE(i1->isUserInteractionEnabled());
    picture("image-views.png");
}

TEST_F(ImageViewSessionTest, TheHarnessWaitsForThePicturesInFlight)
{
    // i1 gets its image after creation and i2 is created with one, so two separate loads are in
    // flight.
    start(R"(["create","i1","morvix.ImageView",{"parent":"w1","bounds":[0,0,100,100]}])");
    apply(R"(["set","i1",{"image":["wide.png",80,30]}])");
    apply(R"(["create","i2","morvix.ImageView",{"parent":"w1","bounds":[0,100,100,100],"image":["big.png",600,600]}])");
    // Waits until every pending picture load has finished.
    ASSERT_TRUE(harness.waitForPictures());
    EXPECT_EQ(platform::PicturesInFlight::count(), 0u);
    ASSERT_TRUE(shown("i1")->image() && shown("i2")->image());
    // The pictures themselves, not their transparent placeholders.
    EXPECT_GT(shown("i1")->image()->pixelAt(10, 10).alpha, 0);
    EXPECT_GT(shown("i2")->image()->pixelAt(10, 10).alpha, 0);
}

TEST_F(ImageViewSessionTest, ZoomLabelStartsFittedAndADoubleTapZoomsInAroundTheTap)
{
    // z1 zooms a 600 x 600 image in a 300 x 200 label. z2 has its image but no zoom yet.
    start(R"(["create","z1","zub.widgets.Label",{"parent":"w1","bounds":[0,100,300,200],"data":{"zoom":true},
            "image":["big.png",600,600]}],
        ["create","z2","zub.widgets.Label",{"parent":"w1","bounds":[0,320,100,100],"image":["small.png",50,50]}])");
    auto z1 = widget<Label>("z1");
    auto zoom = z1->zoomView();
    ASSERT_TRUE(zoom);
    // With zoom on, the label keeps neither a text view nor a plain image view.
    EXPECT_FALSE(z1->textView());
    EXPECT_FALSE(z1->imageView());
    auto scroll = zoom->view();
    EXPECT_EQ(scroll->frame(), (platform::Rect { 0, 0, 300, 200 }));
    ASSERT_TRUE(zoom->imageView()->image());
    // The fit scale is min(300 / 600, 200 / 600) = 1/3. The minimum scale equals it, so the image
    // cannot be zoomed out past fitted. At that scale the image is 200 x 200.
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 1.0 / 3);
    EXPECT_DOUBLE_EQ(scroll->minimumZoomScale(), 1.0 / 3);
    EXPECT_EQ(zoom->imageView()->frame(), (platform::Rect { 0, 0, 200, 200 }));

    // Image point (300, 300) lies at (100, 100) in the label, at (100, 200) in the window.
    harness.touches().doubleTap({ 100, 200 });
    harness.runUntilIdle();
    // At 0.5 the content is 300 x 300 and the tapped image point lies at (150, 150). Centring it
    // in the 300 x 200 view gives offsets x = 150 − 150 = 0 and y = 150 − 100 = 50.
    EXPECT_NEAR(scroll->zoomScale(), 0.5, 1e-6);
    EXPECT_NEAR(scroll->contentOffset().x, 0, 1e-4);
    EXPECT_NEAR(scroll->contentOffset().y, 50, 1e-4);

    // "zoom" again keeps the zoom view; a text is only stored; null clears the zoom view.
    apply(R"(["set","z1",{"data":{"zoom":true},"text":"ignored"}])");
    // Setting zoom again reuses the same zoom view, still the container's only subview, with the
    // image kept.
    EXPECT_EQ(z1->zoomView(), zoom);
    EXPECT_EQ(zoom->view()->superview(), z1->container());
    EXPECT_TRUE(zoom->imageView()->image());
    EXPECT_EQ(z1->container()->subviews().size(), 1u);
    apply(R"(["set","z1",{"image":null}])");
    EXPECT_FALSE(zoom->imageView()->image());

    // A zoom that comes after the image shows the stored image.
    apply(R"(["set","z2",{"data":{"zoom":true}}])");
    ASSERT_TRUE(imagesSettled());
    auto late = widget<Label>("z2")->zoomView();
    ASSERT_TRUE(late);
    // The stored 50 x 50 image is handed to the zoom view created afterwards.
    ASSERT_TRUE(late->imageView()->image());
    EXPECT_DOUBLE_EQ(late->view()->zoomScale(), 1.0) << "50 x 50 in 100 x 100 asks for 2, past the maximum";
    picture("zoom-label.png");
}

TEST(UIZoomImageViewTest, NoZoomIsComputedWithoutAFrameOrAnImage)
{
    platform::UITestHarness harness;
    auto zoom = UIZoomImageView::create(std::nullopt, {});
    // With neither a frame nor an image, the scale stays at its default of 1.
    EXPECT_EQ(zoom->view()->zoomScale(), 1.0);
    zoom->setImage(UIZoomImageView::createPlaceholder({ 40, 20 }));
    EXPECT_EQ(zoom->view()->zoomScale(), 1.0) << "no frame yet";
    EXPECT_EQ(zoom->view()->minimumZoomScale(), 1.0);
    // A zero size computes no scale either.
    zoom->setSize({ 0, 0 });
    EXPECT_EQ(zoom->view()->zoomScale(), 1.0);
    // The maximum is raised so the fit is not clamped: min(20 / 40, 20 / 20) = 0.5.
    zoom->view()->setMaximumZoomScale(10);
    zoom->setSize({ 20, 20 });
    EXPECT_DOUBLE_EQ(zoom->view()->zoomScale(), 0.5);
    auto placeholder = UIZoomImageView::createPlaceholder({ 40, 20 });
    ASSERT_TRUE(placeholder);
    // Placeholders have scale 1 and transparent pixels, which is what the alpha checks above tell
    // apart.
    EXPECT_EQ(placeholder->scale(), 1.0);
    EXPECT_EQ(placeholder->pixelAt(3, 3).alpha, 0);
    // After destroy the scroll view is gone, and setSize must still be accepted without one.
    zoom->destroy();
    EXPECT_FALSE(zoom->view());
    zoom->setSize({ 30, 30 });
}

} // namespace
} // namespace morvix
