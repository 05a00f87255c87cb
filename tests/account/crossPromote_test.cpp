// The cross-promotion overlay in the menu: its list, the tap guard, the store link by device
// and the back key.
#include <gtest/gtest.h>

#include "src/promo/crossPromoteCatalogue.hpp"
#include "tests/account/accountRig.hpp"

namespace quarrimo::testing {
namespace {

// Runs the cross-promotion overlay over the menu of a whole app and reads what came of each tap
// from the fake URL opener, analytics and device. The rig signs in a guest and opens the menu; a
// test then opens the overlay itself. A tap reaches the store only after the second in which the
// overlay appeared is over, the highlight has ended and the parent gate is answered. The gate's
// number is fixed at 47, which is why passGate taps 4 and then 7.
struct PromoRig : AccountRig {
  explicit PromoRig(engine::DeviceInfo device = AppRig::desktop(), const std::vector<std::string>& settings = {})
      : AccountRig(std::move(device), settings) {
    signIn("GUEST", "guest owl");
    app->linkOut().setNumberSource([] { return 47; });
    open("menu", Json{{"showNeedsAction", false}, {"showNetworkDown", false}});
  }
  void openOverlay() {
    harness.tapId("CrossPromoteButton");
    harness.stepFrames(1);
  }
  const std::vector<std::string>& opened() { return fakes().urls->opened(); }
  // A grown-up answers the parent gate.
  void passGate() {
    harness.tapId("parentGate_digit4");
    harness.tapId("parentGate_digit7");
    harness.advance(50);
  }
};

TEST(CrossPromote, ListsTheSixOtherGamesInCatalogueOrder) {
  PromoRig rig;
  rig.openOverlay();
  EXPECT_TRUE(rig.harness.byId("crosspromote_overlay")->isShown());
  EXPECT_TRUE(rig.harness.hasText("Awesome Tandrel Labs Games!"));
  std::vector<std::string> rows;
  // Walks the catalogue and asks for each row by id, so the order compared is the catalogue's own
  // and an entry without a row is skipped.
  for (const auto& e : promo::catalogue())
    if (rig.harness.findId("crosspromote_row_" + e.id)) rows.push_back(e.id);
  EXPECT_EQ(rows,
            (std::vector<std::string>{"kitecatch", "snailsprint", "bubblefarm", "rocketpup", "owlnight", "bakerbear"}));
  EXPECT_FALSE(rig.harness.hasText("Quarrimo"));
  EXPECT_EQ(promo::catalogue().size(), 7u);
}

TEST(CrossPromote, ATapInTheSecondItAppearedDoesNothingALaterOneOpensTheStoreAfterTheHighlight) {
  PromoRig rig;
  // From 2350, say, this advances 1000 - 350 + 100 = 750 to 3100, so the overlay and the first tap
  // fall in the same clock second.
  rig.harness.advance(1000 - rig.harness.now() % 1000 + 100);  // early in a clock second
  rig.openOverlay();
  rig.harness.tapText("Kite Catch");
  // Twice the 150 ms the highlight needs below, so a tap that had counted would have gone on by
  // now.
  rig.harness.advance(300);
  EXPECT_TRUE(rig.opened().empty());

  rig.harness.advance(1000);
  rig.harness.tapText("Kite Catch");
  EXPECT_TRUE(rig.harness.byId("crosspromote_highlight_kitecatch")->isShown());
  EXPECT_TRUE(rig.opened().empty());
  rig.harness.advance(150);
  EXPECT_FALSE(rig.harness.findId("crosspromote_highlight_kitecatch"));
  EXPECT_TRUE(rig.opened().empty());  // the parent gate stands first
  rig.passGate();
  ASSERT_EQ(rig.opened().size(), 1u);
  EXPECT_EQ(rig.opened()[0], promo::catalogueById().at("kitecatch")->url_ios);
  EXPECT_EQ(rig.fakes().analytics->count("CrossPromoteLinkClicked_kitecatch"), 1u);
}

TEST(CrossPromote, TheStoreLinkFollowsTheDevice) {
  struct Case {
    engine::DeviceInfo device;
    const char* amazon;
    // A pointer to member lets each case name the catalogue field its link must come from.
    std::string promo::CatalogueEntry::*url;
  };
  // The Amazon setting matters on Android only: the desktop case sets it to true and still expects
  // the iOS link.
  for (const Case& c : {Case{AppRig::android(), "false", &promo::CatalogueEntry::url_android},
                        Case{AppRig::android(), "true", &promo::CatalogueEntry::url_amazon},
                        Case{AppRig::desktop(), "true", &promo::CatalogueEntry::url_ios}}) {
    PromoRig rig(c.device, {std::string("crosspromote.is_amazon_store=") + c.amazon});
    rig.openOverlay();
    rig.harness.advance(2000);
    rig.harness.tapText("Snail Sprint");
    rig.harness.advance(150);
    rig.passGate();
    ASSERT_EQ(rig.opened().size(), 1u) << c.amazon;
    EXPECT_EQ(rig.opened()[0], promo::catalogueById().at("snailsprint")->*c.url) << c.device.platformName << c.amazon;
  }
}

TEST(CrossPromote, BackHidesItAndThenTheBackKeyClosesTheApplicationAgain) {
  PromoRig rig;
  rig.openOverlay();
  rig.harness.pressKey("back");
  // Hiding takes time: the overlay is still shown after 100 ms and gone by 250 ms.
  rig.harness.advance(100);
  EXPECT_TRUE(rig.harness.byId("crosspromote_overlay")->isShown());
  rig.harness.advance(150);
  EXPECT_FALSE(rig.harness.findId("crosspromote_overlay"));
  EXPECT_EQ(rig.fakes().device->exitRequests(), 0);

  rig.harness.pressKey("back");
  EXPECT_EQ(rig.fakes().device->exitRequests(), 1);

  // Shown again, the same overlay takes the key and its "Back" button works alike.
  rig.openOverlay();
  rig.harness.tapId("backBtn");
  rig.harness.advance(250);
  EXPECT_FALSE(rig.harness.findId("crosspromote_overlay"));
  EXPECT_EQ(rig.fakes().device->exitRequests(), 1);
}

}  // namespace
}  // namespace quarrimo::testing
