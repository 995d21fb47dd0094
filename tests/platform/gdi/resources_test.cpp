// The program's own bitmaps, icon and image list through the resource calls.
#include "dib.h"
#include "fixture.h"
#include "resources/resource_table.h"

#include <commctrl.h>

#include <resource.h>

using namespace gdi_test;

namespace {

// Returns a value, so it can use EXPECT but not ASSERT, which needs a void function. If the query
// fails, the zeroed structure comes back and the caller's size checks fail as well.
BITMAP info_of(HBITMAP b) {
    BITMAP bm{};
    EXPECT_EQ(GetObjectW(b, sizeof bm, &bm), static_cast<int>(sizeof bm));
    return bm;
}

TEST(ProgramResources, BitmapsLoadByNameWithTheirDepths) {
    HINSTANCE self = platform::program_instance();
    HBITMAP picture = LoadBitmapW(self, IDB_CORVANE);
    ASSERT_NE(picture, nullptr);
    BITMAP bm = info_of(picture);
    EXPECT_EQ(bm.bmWidth, 240);
    EXPECT_EQ(bm.bmHeight, 218);
    // A loaded bitmap reports the depth of its resource, 24 here and 4 for the ball, not the 32 of
    // a compatible bitmap.
    EXPECT_EQ(bm.bmBitsPixel, 24);
    HBITMAP ball = LoadBitmapW(nullptr, u"ball"); // names ignore case; NULL is the program
    ASSERT_NE(ball, nullptr);
    bm = info_of(ball);
    EXPECT_EQ(bm.bmWidth, 11);
    EXPECT_EQ(bm.bmHeight, 11);
    EXPECT_EQ(bm.bmBitsPixel, 4);
    EXPECT_EQ(LoadBitmapW(self, u"NOSUCH"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(LoadBitmapW(self, MAKEINTRESOURCEW(IDI_CORVANE)), nullptr) << "an icon is no bitmap";
    DeleteObject(picture);
    DeleteObject(ball);
}

TEST(ProgramResources, BallImageListDrawsTheGreenDiscOnly) {
    // The 11 is the width of one image, so a bitmap 11 pixels wide makes a list of one. White is
    // the colour treated as transparent.
    HIMAGELIST balls = ImageList_LoadImage(platform::program_instance(), IDB_BALL, 11, 0,
                                           0x00FFFFFF, IMAGE_BITMAP, 0);
    ASSERT_NE(balls, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(balls), 1);
    Canvas canvas(20, 20);
    canvas.fill(RGB(30, 40, 50));
    ASSERT_TRUE(ImageList_Draw(balls, 0, canvas.dc, 4, 5, ILD_TRANSPARENT));
    // Canvas positions are moved back by the drawing offset: (4, 5) is the ball's pixel (0, 0) and
    // (14, 15) its last, (10, 10). Everything outside the disc must keep the fill colour,
    // including the ball's own corners.
    EXPECT_TRUE(canvas.pixels_are([](int x, int y) {
        int bx = x - 4, by = y - 5;
        bool green = bx >= 0 && bx < 11 && by >= 0 && by < 11 && ball_green(bx, by);
        return green ? RGB(0, 255, 0) : RGB(30, 40, 50);
    }));
    ImageList_Destroy(balls);
    EXPECT_EQ(ImageList_LoadImage(platform::program_instance(), IDB_BALL, 11, 0, 0x00FFFFFF,
                                  IMAGE_ICON, 0),
              nullptr)
        << "bitmaps only";
}

TEST(ProgramResources, IconLoadsAtThirtyTwoPixels) {
    HICON icon = LoadIconW(platform::program_instance(), MAKEINTRESOURCEW(IDI_CORVANE));
    ASSERT_NE(icon, nullptr);
    // The surface is looked at before DestroyIcon, while the icon is still alive.
    const platform::Surface* s = platform::icon_surface(icon);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 32);
    EXPECT_EQ(s->height, 32);
    EXPECT_EQ(LoadIconW(platform::program_instance(), MAKEINTRESOURCEW(999)), nullptr);
    DestroyIcon(icon);
}

} // namespace
