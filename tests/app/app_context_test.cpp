// The application's fixed description, and where navigations of the page may go.
#include "app/app_context.h"

#include <gtest/gtest.h>

namespace grix::app {
namespace {

TEST(AppContextTest, DescribesTheOneFramelessWindowAndThePageOrigin) {
  auto context = build_app_context_on_own_thread(assets::embedded_asset_table());
  // An assertion rather than an expectation, because the lines below dereference the result and
  // need a value in it.
  ASSERT_TRUE(context.ok()) << context.message();
  EXPECT_EQ(context->identifier, "com.grix.app");
  EXPECT_EQ(context->version, "2.3.1");
  EXPECT_EQ(context->main_window.label, "main");
  EXPECT_EQ(context->main_window.title, "Grix");
  EXPECT_EQ(context->main_window.width, 1200);
  EXPECT_EQ(context->main_window.height, 800);
  // The minimum equals the initial size, so the resizable window can grow beyond 1200 by 800 but
  // not shrink below it.
  EXPECT_EQ(context->main_window.min_width, 1200);
  EXPECT_EQ(context->main_window.min_height, 800);
  EXPECT_FALSE(context->main_window.decorated);
  EXPECT_TRUE(context->main_window.resizable);
  EXPECT_EQ(context->page_url, "grix://localhost/");
  EXPECT_EQ(context->content_security_policy, assets::kContentSecurityPolicy);
  // Four bytes for each pixel of a 32 by 32 icon: 4096 bytes in all.
  EXPECT_EQ(context->window_icon_rgba.size(), 4u * 32 * 32);
}

// An empty table must give an error that names the absent document, not a context whose page
// cannot load.
TEST(AppContextTest, FailsWithoutThePageDocument) {
  const assets::AssetTable empty{};
  auto context = build_app_context(empty);
  ASSERT_FALSE(context.ok());
  EXPECT_EQ(context.message(), "the embedded page has no /index.html");
}

TEST(NavigationTest, OnlyThePageOriginStaysAndWebLinksGoOutside) {
  const AppContext context = *build_app_context(assets::embedded_asset_table());
  const std::pair<const char*, NavigationTarget> cases[] = {
      {"grix://localhost/", NavigationTarget::Page},
      {"grix://localhost", NavigationTarget::Page},
      {"grix://localhost/notes?x#y", NavigationTarget::Page},
      {"grix://localhostevil/", NavigationTarget::Refused},
      {"grix://other/", NavigationTarget::Refused},
      {"https://example.org/a", NavigationTarget::External},
      {"HTTP://example.org", NavigationTarget::External},
      {"mailto:someone@example.org", NavigationTarget::External},
      {"tel:+49301234", NavigationTarget::External},
      {"file:///etc/passwd", NavigationTarget::Refused},
      {"javascript:alert(1)", NavigationTarget::Refused},
      {"data:text/html,<p>x", NavigationTarget::Refused},
      {"blob:grix://localhost/1234", NavigationTarget::Refused},
      {"about:blank", NavigationTarget::Refused},
      {"httpx://example.org", NavigationTarget::Refused},
      {"", NavigationTarget::Refused},
  };
  // The address is streamed into the message, so a failure tells which entry of the table was
  // classified wrongly.
  for (const auto& [url, target] : cases) EXPECT_EQ(classify_navigation(context, url), target) << url;
}

}  // namespace
}  // namespace grix::app
