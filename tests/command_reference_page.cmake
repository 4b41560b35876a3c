# The checked-in reference page docs/commands.md must be what the command
# registry gives now: run as
#   cmake -DSTATION=<vorn_lumsee> -DPAGE=<docs/commands.md> -P command_reference_page.cmake
execute_process(COMMAND "${STATION}" --command-reference
  OUTPUT_VARIABLE generated RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vorn_lumsee --command-reference failed (${status})")
endif()
file(READ "${PAGE}" checked_in)
if(NOT generated STREQUAL checked_in)
  message(FATAL_ERROR "${PAGE} is stale: the command registry changed. Regenerate it with\n"
    "  build/src/vorn_lumsee --command-reference > docs/commands.md\n"
    "and commit it.")
endif()
