// The camera window on the offscreen platform: it shows the web camera's
// property controls (unsupported ones disabled) and hands the operator's
// slider and box changes to the camera.
#include "ui/camera_panel.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QSlider>

#include "acquire/camera/camera.h"
#include "acquire/camera/camera_rig.h"
#include "station/commands/camera.h"
#include "station/station_fixture.h"
#include "support/camera_fixtures.h"
#include "support/qt_app.h"

namespace vorn {
namespace {

class CameraPanelTest : public test::StationTest {
 protected:
  void SetUp() override {
    test_support::ensure_app();
    StationTest::SetUp();
    test_support::write_text(home / "cams/cameras.inf",
                             "[C]\nName=Desk cam\nFormats=64x48 YUYV\n"
                             "Brightness=-64,64,1,0,5,0\nGain=0,100,1,50,50,1\n");
    install_cameras(*st, make_synthetic_backend((home / "cams").string()));
    run("2_1", {{5, "desk"}, {6, "yuy2"}});
    ASSERT_EQ(slot(3), "0");
    panel = std::make_unique<CameraPanel>(*st);
  }
  void TearDown() override {
    panel.reset();
    StationTest::TearDown();
  }
  std::unique_ptr<CameraPanel> panel;
};

TEST_F(CameraPanelTest, ShowsTheControlsAndSendsChangesToTheCamera) {
  EXPECT_EQ(panel->devices()->count(), 1);
  EXPECT_EQ(panel->devices()->item(0)->text(), "Desk cam");
  EXPECT_EQ(panel->formats()->item(0)->text(), "  64*  48(YUY2)");
  QSlider* bright = panel->slider(PropertyGroup::Image, 0);
  EXPECT_TRUE(bright->isEnabled());
  EXPECT_EQ(bright->minimum(), -64);
  EXPECT_EQ(bright->value(), 5);
  EXPECT_TRUE(panel->box(PropertyGroup::Image, 0)->isChecked()) << "manual";
  EXPECT_FALSE(panel->label(PropertyGroup::Image, 1)->isEnabled()) << "no Contrast";
  EXPECT_FALSE(panel->slider(PropertyGroup::Control, 0)->isEnabled()) << "no Pan";
  // Each slider shows its value beside it; an unsupported one shows none.
  EXPECT_EQ(panel->value_label(PropertyGroup::Image, 0)->text(), "5");
  EXPECT_EQ(panel->value_label(PropertyGroup::Control, 0)->text(), "");

  bright->setValue(30);
  EXPECT_EQ(panel->value_label(PropertyGroup::Image, 0)->text(), "30");
  CameraStream* cam = st->cameras().webcam();
  EXPECT_EQ(cam->property(PropertyGroup::Image, 0)->value, 30);
  EXPECT_FALSE(cam->property(PropertyGroup::Image, 0)->auto_mode);
  panel->box(PropertyGroup::Image, 9)->click();  // checked now: manual, slider off
  EXPECT_FALSE(cam->property(PropertyGroup::Image, 9)->auto_mode);
  EXPECT_FALSE(panel->slider(PropertyGroup::Image, 9)->isEnabled());
  // A property file applied by command 2_2 shows at once.
  test_support::write_text(home / "p.inf", "[Webcam Property]\nBrightness=-20\n");
  run("2_2", {{5, "p.inf"}});
  ASSERT_EQ(slot(3), "0");
  panel->sync();
  EXPECT_EQ(bright->value(), -20);
  EXPECT_EQ(panel->value_label(PropertyGroup::Image, 0)->text(), "-20");
  EXPECT_FALSE(panel->box(PropertyGroup::Image, 0)->isChecked());
}

}  // namespace
}  // namespace vorn
