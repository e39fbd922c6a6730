// The one entry-name rule (zipread/entry_name_rule.h) over its table of cases.
#include <gtest/gtest.h>

#include "tests/zipread/entry_name_cases.h"
#include "zipread/entry_name_rule.h"

namespace zqtest {
namespace {

TEST(EntryNames, OneRuleForEveryName) {
  for (const NameCase& c : kNameCases) {
    EXPECT_STREQ(FaultName(CheckEntryName(c.name)), FaultName(c.fault)) << c.name;
    EXPECT_EQ(IsSafeEntryName(c.name), c.fault == EntryNameFault::None) << c.name;
  }
}

}  // namespace
}  // namespace zqtest
