/*
 * Runs one table of cases through drawing_is_software_only, which weighs the entry names of
 * /dev/dri against an optional LIBGL_ALWAYS_SOFTWARE value.
 */
#include "lib/graphics.hpp"

#include <gtest/gtest.h>

namespace nibora {
namespace {

TEST(Graphics, SoftwareOnlyWithoutARenderNodeOrWhenMesaIsToldSo) {
  struct Case {
    std::vector<std::string> dri;
    std::optional<std::string> libgl_always_software;
    bool software_only;
  };
  // The setting can only force software drawing, so "0", "false", an empty string and an unknown
  // word all count as unset. With renderD128 present, "yes" gives true and "maybe" gives false.
  const std::vector<Case> cases = {
      {{}, std::nullopt, true},                    // no /dev/dri at all (VMs, containers)
      {{"card0", "by-path"}, std::nullopt, true},  // a display device, nothing to render with
      {{"card0", "renderD128"}, std::nullopt, false},
      {{"by-path", "card1", "renderD129"}, std::nullopt, false},
      {{"card0", "renderD128"}, "1", true},
      {{"card0", "renderD128"}, "TRUE", true},
      {{"card0", "renderD128"}, "yes", true},
      {{"card0", "renderD128"}, "0", false},
      {{"card0", "renderD128"}, "false", false},
      {{"card0", "renderD128"}, "", false},
      {{"card0", "renderD128"}, "maybe", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drawing_is_software_only(c.dri, c.libgl_always_software), c.software_only)
        << "entries " << c.dri.size() << ", LIBGL_ALWAYS_SOFTWARE=" << c.libgl_always_software.value_or("(unset)");
  }
}

}  // namespace
}  // namespace nibora
