// The variable store: slot and private-value writes, refusals and the local tables.
#include <cstring>

#include "script_fixture.h"

namespace vorn::test {
namespace {

class VariableStoreTest : public ScriptTest {
 protected:
  VariableStore& vars = engine.variables();
  // Every byte of the block except those of slot `n`, to prove a write stayed inside it.
  std::vector<uint8_t> outside_slot(int n) const {
    std::vector<uint8_t> v(block->data(), block->data() + kBlockSize);
    v.erase(v.begin() + long(slot_offset(n)), v.begin() + long(slot_offset(n) + kSlotSize));
    return v;
  }
};

struct NumCase {
  const char* name;
  double value;
  int slot;
  const char* text;
};

TEST_F(VariableStoreTest, NumbersReachTheNamedSlotAsNumberText) {
  const NumCase cases[] = {
      {"qrx_g_s_mem7", 2.5, 7, "2.5"},          {"  QRX_G_S_MEM8  ", 1.50, 8, "1.5"},
      {"QRX_G_S_MEM9", 1e20, 9, "1E20"},        {"QRX_G_S_MEM05", -3, 5, "-3"},
      {"QRX_G_S_MEM123", 0.00001, 12, "1E-5"},  {"QRX_G_S_MEM64", 7, 64, "7"},
      {"QRX_G_S_MEM1", 1.0 / 3, 1, "0.333333333333333"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vars.Set_Num_Var(c.name, c.value);
    EXPECT_EQ(block->read_slot(c.slot), c.text);
  }
  EXPECT_TRUE(op.boxes.empty());
}

TEST_F(VariableStoreTest, SlotWriteTouchesNothingOutsideTheSlot) {
  std::memset(block->data(), 0xAB, kBlockSize);
  auto before = outside_slot(64);
  vars.Set_Str_Var("QRX_G_S_MEM64", std::string(128, 'z'));
  EXPECT_EQ(block->read_slot(64), std::string(128, 'z'));
  EXPECT_EQ(outside_slot(64), before);
}

TEST_F(VariableStoreTest, SlotNumbersOutsideTheRangeAreRefused) {
  for (const char* name : {"QRX_G_S_MEM0", "QRX_G_S_MEM65", "QRX_G_S_MEM", "QRX_G_S_MEMx1", "QRX_G_S_MEM-1"}) {
    SCOPED_TRACE(name);
    op.boxes.clear();
    vars.Set_Num_Var(name, 1);
    vars.Set_Str_Var(name, "a");
    ASSERT_EQ(op.boxes.size(), 2u);
    for (auto& [kind, text] : op.boxes) {
      EXPECT_EQ(kind, BoxKind::Error);
      EXPECT_EQ(text, "No such global memory in system! can't assign");
    }
  }
  for (int n = 1; n <= kSlotCount; ++n) EXPECT_EQ(block->read_slot(n), "");
}

TEST_F(VariableStoreTest, SlotStringsUpTo128Characters) {
  vars.Set_Str_Var("QRX_G_S_MEM3", std::string(128, 'a'));
  EXPECT_EQ(block->read_slot(3), std::string(128, 'a'));
  vars.Set_Str_Var("QRX_G_S_MEM3", std::string(129, 'b'));
  EXPECT_EQ(block->read_slot(3), std::string(128, 'a'));
  ASSERT_EQ(op.texts(), std::vector<std::string>{"string length >128"});
  EXPECT_EQ(op.boxes[0].first, BoxKind::Error);
  // The length test comes before the range test for slots.
  op.boxes.clear();
  vars.Set_Str_Var("QRX_G_S_MEM99", std::string(200, 'c'));
  EXPECT_EQ(op.texts(), std::vector<std::string>{"string length >128"});
}

TEST_F(VariableStoreTest, StringsKeep8BitBytesAndEmptyText) {
  block->write_slot(4, "old");
  vars.Set_Str_Var("QRX_G_S_MEM4", "");
  EXPECT_EQ(block->read_slot(4), "");
  vars.Set_Str_Var("QRX_G_S_MEM4", "\xE9t\xE9 \xFF");
  EXPECT_EQ(block->read_slot(4), "\xE9t\xE9 \xFF");
}

TEST_F(VariableStoreTest, OwnPrivateValueOnlyAndWithinRange) {
  vars.Set_Num_Var("QRX_P_S_MEM", 4);
  EXPECT_EQ(block->read_private(1), "4");
  vars.Set_Str_Var("qrx_p_s_mem1", "mine");
  EXPECT_EQ(block->read_private(1), "mine");
  EXPECT_TRUE(op.boxes.empty());

  vars.Set_Num_Var("qrx_p_s_mem2", 5);
  vars.Set_Str_Var("QRX_P_S_MEM2", std::string(300, 'x'));  // ownership is tested before length
  EXPECT_EQ(op.texts(), (std::vector<std::string>{"Private_data QRX_P_S_MEM2 not allow change!",
                                                  "Private_data QRX_P_S_MEM2 not allow change!"}));
  EXPECT_EQ(block->read_private(2), "");

  op.boxes.clear();
  vars.Set_Str_Var("QRX_P_S_MEM1", std::string(129, 'x'));
  EXPECT_EQ(op.texts(), std::vector<std::string>{"string length >128"});
  EXPECT_EQ(block->read_private(1), "mine");
}

TEST_F(VariableStoreTest, OwnStationOutsideOneToEightIsARangeError) {
  engine.set_own_station(9);
  vars.Set_Num_Var("QRX_P_S_MEM", 1);
  vars.Set_Str_Var("QRX_P_S_MEM9", "a");
  vars.Set_Str_Var("QRX_P_S_MEM9", std::string(129, 'a'));  // the length test comes before the range
  EXPECT_EQ(op.texts(), (std::vector<std::string>{"Private_data QRX_P_S_MEM9 range error!",
                                                  "Private_data QRX_P_S_MEM9 range error!",
                                                  "string length >128"}));
  for (int s = 1; s <= kStationCount; ++s) EXPECT_EQ(block->read_private(s), "");
}

TEST_F(VariableStoreTest, AssignVarParsesNumbersOrRefuses) {
  vars.Assign_Var("QRX_G_S_MEM2", " 3.250 ", false);
  EXPECT_EQ(block->read_slot(2), "3.25");
  vars.Assign_Var("QRX_G_S_MEM2", "INF", false);
  EXPECT_EQ(block->read_slot(2), "INF");
  vars.Assign_Var("QRX_G_S_MEM2", "12abc", false);
  vars.Assign_Var("QRX_G_S_MEM2", "", false);
  EXPECT_EQ(block->read_slot(2), "INF");
  EXPECT_EQ(op.texts(), (std::vector<std::string>{"Str to Float fail", "Str to Float fail"}));
  EXPECT_EQ(op.boxes[0].first, BoxKind::Error);
  vars.Assign_Var("QRX_G_S_MEM2", "12abc", true);
  EXPECT_EQ(block->read_slot(2), "12abc");
}

TEST_F(VariableStoreTest, LocalTablesHold256NamesEach) {
  for (int i = 0; i < kLocalVariableCount; ++i) vars.Set_Num_Var(" v" + std::to_string(i), i);
  EXPECT_EQ(vars.num_variables()[0].Name, "V0");
  EXPECT_EQ(vars.num_variables()[255].Name, "V255");
  EXPECT_TRUE(op.boxes.empty());

  vars.Set_Num_Var("V256", 1);
  ASSERT_EQ(op.boxes.size(), 1u);
  EXPECT_EQ(op.boxes[0].first, BoxKind::Warning);
  EXPECT_EQ(op.boxes[0].second, "Too many variable");

  vars.Set_Num_Var("v17", 99);  // re-assigning a known name still works
  EXPECT_EQ(vars.num_variables()[17].Value, 99);
  EXPECT_EQ(op.boxes.size(), 1u);

  // The string table is separate and fills the same way.
  for (int i = 0; i < kLocalVariableCount; ++i) vars.Set_Str_Var("S" + std::to_string(i), "x");
  vars.Set_Str_Var("S256", std::string(1000, 'y'));  // no length limit, but the table is full
  EXPECT_EQ(op.boxes.back().second, "Too many string variable");
  vars.Set_Str_Var("s3", std::string(1000, 'y'));
  EXPECT_EQ(vars.str_variables()[3].Value.size(), 1000u);
}

TEST_F(VariableStoreTest, LongLocalNamesAreCutAndFoundAgain) {
  const std::string name(100, 'N');
  vars.Set_Num_Var(name, 1);
  vars.Set_Num_Var(name, 2);
  EXPECT_EQ(vars.num_variables()[0].Name, std::string(64, 'N'));
  EXPECT_EQ(vars.num_variables()[0].Value, 2);
  EXPECT_TRUE(vars.num_variables()[1].Name.empty());
}

TEST_F(VariableStoreTest, CleanShareMemZeroesSlotsOneToTwelveOnly) {
  for (int n = 1; n <= kSlotCount; ++n) block->write_slot(n, "v" + std::to_string(n));
  AP_Clean_Share_Mem(engine);
  for (int n = 1; n <= 12; ++n) EXPECT_EQ(block->read_slot(n), "0") << n;
  for (int n = 13; n <= kSlotCount; ++n) EXPECT_EQ(block->read_slot(n), "v" + std::to_string(n));
}

}  // namespace
}  // namespace vorn::test
