#pragma once
// Bodies of the station's own commands: no-ops, window placement, timer,
// test folders, INF values, shift positions, section lists, clearing slots.
namespace vorn {

class Station;

// 0, 999, 18: nothing; the dispatcher's write-back is the answer.
void cmd_nothing(Station& st);
// 2_3_3: nothing, continuous (the trigger stays raised).
void cmd_keep_trigger(Station& st);
// 47 / 48: main window topmost on / off.
void cmd_topmost_on(Station& st);
void cmd_topmost_off(Station& st);
// 50: Timer1 interval := slot 5 (ms).
void AP_set_timer_interval(Station& st);
// 51: top := slot 6, left := slot 7, width := slot 8, height := slot 9.
void AP_Set_Form_Position(Station& st);
// 52: test folder name := trimmed slot 5, then AP_create_folde.
void cmd_create_test_folder(Station& st);
// Creates Test_Result/<test folder name> (slot 5 when the name is empty).
void AP_create_folde(Station& st);
// 52_1: test folder name := trimmed slot 5; creates the folder named by slot 5.
void cmd_create_named_folder(Station& st);
// 15 / 15_1 / 15_2: one value between the slot cache and an INF file.
void AP_WriteInfFile(Station& st);
void AP_ReadInfFile_TestItem(Station& st);
void AP_ReadInfFile_Standard_File(Station& st);
// 56: chart shift positions from VORN_LUMSEE_shift_position.INF.
void cmd_load_shift_positions(Station& st);
// 61: test folder name := slot 5, then AP_ProcessSectionList.
void cmd_process_section_list(Station& st);
void AP_ProcessSectionList(Station& st);
// 62 and the end of a section list: slots 2..12 := "0"; the dispatcher's
// write-back then lowers the trigger, so slots 1..12 end as "0".
void AP_Clean_Share_Mem(Station& st);
// 64: fit the working image to the view.
void cmd_fit_view(Station& st);

}  // namespace vorn
