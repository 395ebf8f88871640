/*
 * Tests images built from one small marked bitmap: how point size follows scale and tilt, how each
 * of the eight orientations turns into upright pixels and into drawing, cropping, refusing bad
 * sizes, and writing and reading PNG files. A helper paints a 3 x 2 picture with two coloured
 * pixels, and a table gives where those pixels must land once the picture is upright. The last
 * test forks a child into its own mount namespace on a 64 KiB tmpfs to meet full and read-only
 * disks. The child sends its report back through a pipe, and the test is skipped where no such
 * mount can be made.
 */
#include "platform/graphics/Image.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageContext.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

using namespace morvix::platform;

namespace {

// Byte components, with alpha last; the fills in markedPicture must come back exactly as these for
// the equality checks to hold.
const Pixel kRed { 255, 0, 0, 255 };
const Pixel kGreen { 0, 255, 0, 255 };

// A 3 x 2 pixel picture, transparent but for red at (0, 0) and green at (1, 0).
std::shared_ptr<Image> markedPicture(ImageOrientation orientation, double scale = 1)
{
    // Three pixels wide and two high, so any tilted orientation yields an upright picture two wide
    // and three high.
    BitmapContext bitmap(3, 2);
    bitmap.context().setFillColor(Color::fromRGBA(1, 0, 0));
    bitmap.context().fillRect({ 0, 0, 1, 1 });
    bitmap.context().setFillColor(Color::fromRGBA(0, 1, 0));
    bitmap.context().fillRect({ 1, 0, 1, 1 });
    // The pixels stay as drawn; scale and orientation only change how they are read, which is why
    // the first test finds one surface shared by two images.
    return bitmap.image(scale, orientation);
}

// Expected upright coordinates of the red and the green mark for one orientation.
struct OrientationCase {
    ImageOrientation orientation;
    int redX, redY, greenX, greenY;
};

// Where the two marks land once upright; from the orientation's definition (the Right image is
// turned a quarter clockwise to be seen, its first row becoming the right-hand column).
const OrientationCase kOrientationCases[] = {
    { ImageOrientation::Up, 0, 0, 1, 0 },
    { ImageOrientation::Down, 2, 1, 1, 1 },
    { ImageOrientation::Left, 0, 2, 0, 1 },
    { ImageOrientation::Right, 1, 0, 1, 1 },
    { ImageOrientation::UpMirrored, 2, 0, 1, 0 },
    { ImageOrientation::DownMirrored, 0, 1, 1, 1 },
    { ImageOrientation::LeftMirrored, 0, 0, 0, 1 },
    { ImageOrientation::RightMirrored, 1, 2, 1, 1 },
};

} // namespace

TEST(ImageTest, PointSizeDividesByScaleAndTurnsWhenTilted)
{
    // At scale 2 the 3 x 2 pixels measure 1.5 x 1 points.
    auto up = markedPicture(ImageOrientation::Up, 2);
    EXPECT_EQ(up->size(), (Size { 1.5, 1 }));
    EXPECT_FALSE(up->isTilted());
    // At scale 1 points equal pixels, and a tilted orientation swaps the sides: 3 x 2 pixels
    // become 2 x 3 points.
    auto left = up->withScale(1, ImageOrientation::Left);
    EXPECT_TRUE(left->isTilted());
    EXPECT_EQ(left->size(), (Size { 2, 3 }));
    EXPECT_EQ(left->surface(), up->surface());  // shared, not copied
    // A zero scale is refused, so no image comes back.
    EXPECT_FALSE(up->withScale(0, ImageOrientation::Up));
}

TEST(ImageTest, UprightAndDrawingFollowEveryOrientation)
{
    for (const auto& c : kOrientationCases) {
        SCOPED_TRACE(int(c.orientation));
        auto image = markedPicture(c.orientation);
        auto upright = image->upright();
        ASSERT_TRUE(upright);
        EXPECT_EQ(upright->orientation(), ImageOrientation::Up);
        // Tilted orientations swap width and height, so the 3-pixel-wide picture becomes 2 wide.
        EXPECT_EQ(upright->pixelWidth(), image->isTilted() ? 2 : 3);
        // For Right, the stored first row (red, green) becomes the right-hand column of a 2-wide
        // picture, so red lands at (1, 0) and green at (1, 1).
        EXPECT_EQ(upright->pixelAt(c.redX, c.redY), kRed);
        EXPECT_EQ(upright->pixelAt(c.greenX, c.greenY), kGreen);

        // Drawing the oriented image gives the same picture as its upright pixels.
        ImageContext context(image->size(), Opaque::No, 1);
        // No interpolation, so each pixel is copied unblended; smoothing would mix the marks with
        // their clear neighbours and break exact colour equality.
        context.context().setInterpolation(Interpolation::None);
        context.context().drawImage(*image, { { 0, 0 }, image->size() });
        // The context has scale 1, so its pixels fall on the same coordinates as the upright
        // image's pixels.
        auto drawn = context.image();
        EXPECT_EQ(drawn->pixelAt(c.redX, c.redY), kRed);
        EXPECT_EQ(drawn->pixelAt(c.greenX, c.greenY), kGreen);
    }
}

TEST(ImageTest, CropClipsToThePictureAndPixelAtOutsideIsClear)
{
    auto image = markedPicture(ImageOrientation::Up, 2);
    // The rectangle is in pixels and is clipped to the picture: x 1..11 becomes 1..3 and y -5..1
    // becomes 0..1, giving 2 x 1 pixels that start at the green mark.
    auto crop = image->cropped({ 1, -5, 10, 6 });
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->pixelWidth(), 2);
    EXPECT_EQ(crop->pixelHeight(), 1);
    // A crop keeps its source's scale.
    EXPECT_EQ(crop->scale(), 2);
    EXPECT_EQ(crop->pixelAt(0, 0), kGreen);
    // A rectangle wholly outside the picture gives no image rather than an empty one.
    EXPECT_FALSE(image->cropped({ 5, 5, 2, 2 }));
    // Reading outside the bounds gives a default Pixel, the same value as a clear pixel.
    EXPECT_EQ(image->pixelAt(-1, 0), Pixel {});
    EXPECT_EQ(image->pixelAt(3, 0), Pixel {});
}

TEST(ImageTest, TransparentImagesRefuseEmptyAndHugeSizes)
{
    // Two by three pixels at scale 2 measure 1 x 1.5 points.
    auto clear = Image::createTransparent(2, 3, 2);
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->pixelAt(1, 1), Pixel {});
    EXPECT_EQ(clear->size(), (Size { 1, 1.5 }));
    // Empty and negative sides are refused, as are a side past kMaxSide and a 10000 x 10000
    // picture; adopting no surface is refused too.
    EXPECT_FALSE(Image::createTransparent(0, 3));
    EXPECT_FALSE(Image::createTransparent(-4, 3));
    EXPECT_FALSE(Image::createTransparent(Image::kMaxSide + 1, 1));
    EXPECT_FALSE(Image::createTransparent(10000, 10000));
    EXPECT_FALSE(Image::adopt(nullptr));
}

TEST(ImageTest, WritePngStoresTheUprightPictureAndReadsBack)
{
    // The process id in the name keeps concurrent runs from sharing a folder.
    auto directory = std::filesystem::temp_directory_path() / ("morvix-image-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    auto path = (directory / "right.png").string();
    // The Right picture is stored as 3 x 2, but the PNG holds its upright form, so it reads back
    // as 2 x 3 with red at (1, 0), as in the table.
    ASSERT_TRUE(markedPicture(ImageOrientation::Right)->writePNG(path));
    // The second argument sets the scale of the image read, as the check on scale() shows.
    auto back = Image::readFile(path, 2);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 2);
    EXPECT_EQ(back->pixelHeight(), 3);
    EXPECT_EQ(back->scale(), 2);
    EXPECT_EQ(back->pixelAt(1, 0), kRed);
    // writePNG makes no folders, so a missing parent folder makes the write fail.
    EXPECT_FALSE(markedPicture(ImageOrientation::Up)->writePNG((directory / "missing" / "x.png").string()));
    EXPECT_FALSE(Image::readFile((directory / "none.png").string()));
    auto huge = directory / "huge.png";  // sparse: takes no disk space
    std::filesystem::copy_file(path, huge);
    // The file still begins as the valid PNG, so only its length, one byte past kMaxFileBytes, is
    // left to refuse it.
    std::filesystem::resize_file(huge, Image::kMaxFileBytes + 1);
    EXPECT_FALSE(Image::readFile(huge.string()));
    std::filesystem::remove_all(directory);
}

namespace {

// Runs `scenario` in a child process with a mount namespace of its own (a user namespace too
// where the test is not root), on a 64 KiB tmpfs mounted at `folder`, and answers what it
// printed; nothing, and why in `skipped`, where no such mount can be made.
std::optional<std::string> onSmallFileSystem(const std::filesystem::path& folder, std::string& skipped,
    const std::function<std::string()>& scenario)
{
    // The child writes its report into this pipe and the parent reads until end of file.
    int pipe[2];
    if (::pipe(pipe) != 0)
        return std::nullopt;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        // Every path in the child ends at its first say; _exit leaves without running the
        // destructors and exit handlers of the copied test process.
        auto say = [&](const std::string& text) {
            (void)!::write(pipe[1], text.data(), text.size());
            ::_exit(0);
        };
        // Read before unshare: once a new user namespace exists, the old ids have no mapping in it
        // until the maps below are written.
        uid_t uid = ::geteuid();
        gid_t gid = ::getegid();
        // Root may make a mount namespace directly; others first make a user namespace, where they
        // become root and may mount.
        bool own = uid == 0 ? ::unshare(CLONE_NEWNS) == 0 : ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
        if (own && uid != 0) {
            // setgroups must be denied before an unprivileged process writes gid_map; each map
            // ties id 0 inside to the test's id outside, one id wide.
            own = std::ofstream("/proc/self/setgroups") << "deny" && std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1"
                && std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        }
        // Making the whole tree private keeps the tmpfs mount and the later read-only remount from
        // reaching the parent's namespace.
        if (!own || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
            say(std::string("skip: no tmpfs can be mounted here: ") + std::strerror(errno));
        say(scenario());
    }
    ::close(pipe[1]);
    std::string output;
    char buffer[512];
    // Reads until end of file, which comes when the child exits, or until an error.
    for (ssize_t count; (count = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, std::size_t(count));
    ::close(pipe[0]);
    ::waitpid(child, nullptr, 0);
    // rfind at position 0 is a prefix test.
    if (output.rfind("skip: ", 0) == 0) {
        skipped = output;
        return std::nullopt;
    }
    return output;
}

std::string fileText(const std::filesystem::path& path)
{
    // Binary mode, so the returned bytes can be compared exactly.
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

} // namespace

// A picture is written whole or not at all: on a full disk or a read-only one the old picture
// stays as it was, no part of a new one is left, and the error says why.
TEST(ImageTest, WritePngKeepsTheOldPictureWholeWhenTheWriteFailsAndSaysWhy)
{
    auto folder = std::filesystem::temp_directory_path() / ("morvix-image-full-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto picture = markedPicture(ImageOrientation::Up);
    // A 400 x 400 picture, used for each write that must fail.
    auto large = Image::createTransparent(400, 400);
    std::optional<Error> error;

    // A new picture is anyone's to read, as files a program makes are (the umask decides).
    mode_t mask = ::umask(022);
    ::umask(mask);
    // The umask was read by setting it and then putting it back, as umask cannot be read without
    // setting it; the new file must have mode 0666 less that mask.
    ASSERT_TRUE(picture->writePNG((folder / "mode.png").string()));
    EXPECT_EQ(std::filesystem::status(folder / "mode.png").permissions(), std::filesystem::perms(0666 & ~mask));
    EXPECT_FALSE(picture->writePNG((folder / "missing" / "x.png").string(), &error));
    // The reason names the missing folder, quoted.
    EXPECT_EQ(error->failureReason(), "there is no folder \"" + (folder / "missing").string() + "\"");
    // Root ignores permission bits, so the read-only file case runs only for other users.
    if (::geteuid() != 0) {
        std::filesystem::permissions(folder / "mode.png", std::filesystem::perms::owner_read);
        EXPECT_FALSE(large->writePNG((folder / "mode.png").string(), &error));
        EXPECT_EQ(error->failureReason(), std::string(std::strerror(EACCES))) << "a picture made read-only is not replaced";
    }

    std::string skipped;
    // Runs in the child, where the folder is now a fresh, empty tmpfs that hides the files made
    // above.
    auto report = onSmallFileSystem(folder, skipped, [&] {
        std::string text;
        auto kept = (folder / "kept.png").string();
        // The first picture is written while there is still room.
        if (!picture->writePNG(kept))
            return std::string("the first picture could not be written");
        std::string before = fileText(kept);
        {
            std::ofstream filler(folder / "filler", std::ios::binary);
            std::string block(4096, 'f');
            // Writes and flushes 4 KiB at a time until one fails, leaving the tmpfs full; the file
            // closes at the end of the block.
            while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) { }
        }
        auto outcome = [&](const char* name, const std::string& path) {
            std::optional<Error> failure;
            bool written = large->writePNG(path, &failure);
            // Two files, kept and filler, means no partly written or temporary file was left
            // behind.
            std::size_t files = std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
            // value_or("?") stands in where a failure carries no reason.
            text += std::string(name) + ": " + (written ? "written" : failure->failureReason().value_or("?")) + ", kept "
                + (fileText(kept) == before ? "whole" : "changed") + ", " + std::to_string(files) + " files\n";
        };
        outcome("full", kept);
        outcome("full, a new name", (folder / "new.png").string());
        ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
        // After the read-only remount, the same write must fail with EROFS.
        outcome("read-only", kept);
        return text;
    });
    // The tmpfs existed only in the child's namespace, so this removes the folder holding mode.png
    // after the child is gone.
    std::filesystem::remove_all(folder);
    if (!report)
        GTEST_SKIP() << skipped;
    // Each outcome must fail for its own reason, leave the old picture byte for byte and leave two
    // files.
    EXPECT_EQ(*report, std::string("full: ") + std::strerror(ENOSPC) + ", kept whole, 2 files\n"
        "full, a new name: " + std::strerror(ENOSPC) + ", kept whole, 2 files\n"
        "read-only: " + std::strerror(EROFS) + ", kept whole, 2 files\n");
}
