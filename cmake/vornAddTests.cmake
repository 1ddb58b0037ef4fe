# Lists the tests of one executable and writes the CTest file that registers
# them; the worker of vorn_discover_tests (vornDiscoverTests.cmake).
#
# Run as a script after a build (cmake -P, POST_BUILD) or included by ctest
# before it runs the tests (PRE_TEST), with these variables set:
#   VORN_EXECUTABLE   the test executable
#   VORN_PARAMS       the parameters file written by vorn_discover_tests
#   VORN_TESTS_FILE   the CTest file to write
#
# Each line of the listing is parsed as JSON on its own; the output is cut
# into lines without CMake's list splitting, so that no character of a name
# is lost or taken for a separator.

cmake_policy(PUSH)
cmake_policy(VERSION 3.20...3.25)
include("${CMAKE_CURRENT_LIST_DIR}/vornDiscoverTests.cmake")

# Options of a run that change which tests it selects: when EXTRA_ARGS hold
# them, the listing gets them too, so that it lists what the tests will run
# (an ignored test that --include-ignored runs is not disabled, say).
set(_VORN_SELECTION_FLAGS --include-ignored --ignored --bench --test --exclude-should-panic)

function(_vorn_discovery_failed reason)
  file(REMOVE "${VORN_TESTS_FILE}" "${VORN_TESTS_FILE}.part")
  set(text "Listing the tests of ${VORN_TARGET} failed: ${reason}\n"
    "  Executable: ${VORN_EXECUTABLE}\n"
    "  Working directory: ${VORN_WORKING_DIRECTORY}\n"
    "  Exit status: ${listing_status}\n")
  foreach(stream output error)
    if(stream STREQUAL "output")
      set(body "${listing_output}")
      set(title "Output")
    else()
      set(body "${listing_error}")
      set(title "Error output")
    endif()
    if(body STREQUAL "")
      string(APPEND text "  ${title}: (none)\n")
    else()
      string(REGEX REPLACE "\n$" "" body "${body}")
      string(REPLACE "\n" "\n    " body "${body}")
      string(APPEND text "  ${title}:\n    ${body}\n")
    endif()
  endforeach()
  message(FATAL_ERROR ${text})
endfunction()

function(_vorn_add_tests)
  include("${VORN_PARAMS}")

  set(emulator "")
  foreach(i RANGE ${VORN_emulator_COUNT})
    if(i EQUAL VORN_emulator_COUNT)
      break()
    endif()
    list(APPEND emulator "${VORN_emulator_${i}}")
  endforeach()

  # The extra arguments, bracketed for the test command, and the selection
  # options among them for the listing; also the report format they ask for.
  set(extra_quoted "")
  set(selection "")
  set(ignore_rest FALSE)
  set(skip_value FALSE)
  set(format_value FALSE)
  set(format "pretty")
  foreach(i RANGE ${VORN_extra_COUNT})
    if(i EQUAL VORN_extra_COUNT)
      break()
    endif()
    set(arg "${VORN_extra_${i}}")
    _vorn_bracket(quoted "${arg}")
    string(APPEND extra_quoted " ${quoted}")
    if(ignore_rest)
      continue()
    elseif(skip_value)
      list(APPEND selection "--skip=${arg}")
      set(skip_value FALSE)
    elseif(format_value)
      set(format "${arg}")
      set(format_value FALSE)
    elseif(arg STREQUAL "--")
      set(ignore_rest TRUE)
    elseif(arg IN_LIST _VORN_SELECTION_FLAGS)
      list(APPEND selection "${arg}")
    elseif(arg STREQUAL "--skip")
      set(skip_value TRUE)
    elseif(arg MATCHES "^--skip=")
      list(APPEND selection "${arg}")
    elseif(arg STREQUAL "--format")
      set(format_value TRUE)
    elseif(arg MATCHES "^--format=(.*)$")
      set(format "${CMAKE_MATCH_1}")
    elseif(arg MATCHES "^(-q|--quiet)$" AND format STREQUAL "pretty")
      set(format "terse")
    elseif(arg MATCHES "^(-h|--help|--list)$")
      set(format "")
    endif()
  endforeach()

  # A test passes only when its run ends with the closing line of a passing
  # run of exactly one test (passed, or measured under --bench), last in its
  # output: a test that ends the process on the way (even with status 0, by
  # a way the runner cannot intercept) leaves none, and a name that selects
  # nothing (a name that is not UTF-8 is listed with U+FFFD, which names no
  # test) ran no test, which is no pass. A property's ';' would split the
  # expression: '.' stands in for it.
  #
  # A test that skips itself at run time ends its one-test run with nothing
  # passed or failed and one ignored; that closing, in the same place, makes
  # ctest report it skipped. Anywhere else it is no skip: a failing test
  # whose output holds such a line stays failed.
  if(format MATCHES "^(pretty|terse)$")
    # Colour codes may surround the verdict; the terse format may add the
    # ignore message of its one test, and a GoogleTest-style executable
    # GoogleTest's "[  SKIPPED ] {name}" line after a skipped test. The
    # summary starts a line (a class: a bracket argument would drop a
    # newline it starts with).
    set(closing_line "[\n]test result: [^.]*ok[^.]*\\. (1 passed. 0 failed. 0 ignored. 0|0 passed. 0 failed. 0 ignored. 1) measured. [^\n]*s..(test: [^\n]*\n\n)?$")
    set(skip_line "[\n]test result: [^.]*ok[^.]*\\. 0 passed. 0 failed. 1 ignored. [^\n]*s..(test: [^\n]*\n\n)?(\\[  SKIPPED \\] [^\n]*\n)?$")
  elseif(format STREQUAL "json")
    set(closing_line "[\n]\\{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": (1, \"failed\": 0, \"ignored\": 0, \"measured\": 0|0, \"failed\": 0, \"ignored\": 0, \"measured\": 1), [^\n]* \\}.$")
    set(skip_line "[\n]\\{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 0, \"failed\": 0, \"ignored\": 1, [^\n]* \\}.$")
  elseif(format STREQUAL "junit")
    # The declaration cannot appear inside the document (no "<?" survives
    # in its text), so what follows it is the suite's own element.
    set(closing_line "<\\?xml version=\"1\\.0\" encoding=\"UTF-8\"\\?><testsuites><testsuite [^>]* failures=\"0\" tests=\"1\" skipped=\"0\" >[^\n]*</testsuites>.$")
    set(skip_line "<\\?xml version=\"1\\.0\" encoding=\"UTF-8\"\\?><testsuites><testsuite [^>]* failures=\"0\" tests=\"1\" skipped=\"1\" >[^\n]*</testsuites>.$")
  else()
    set(closing_line "")
    set(skip_line "")
  endif()
  if(skip_line STREQUAL "")
    set(q_skip_line "")
  else()
    _vorn_bracket(q_skip_line "${skip_line}")
    set(q_skip_line " SKIP_REGULAR_EXPRESSION ${q_skip_line}")
  endif()
  if(closing_line STREQUAL "")
    set(q_closing_line "")
  else()
    _vorn_bracket(q_closing_line "${closing_line}")
    set(q_closing_line " PASS_REGULAR_EXPRESSION ${q_closing_line}")
  endif()

  # Variables that would change the listing, or that a listing would act on,
  # are left out of its environment.
  set(command "${VORN_CMAKE_COMMAND}" -E env
    --unset=VORN_TEST_SHUFFLE --unset=VORN_TEST_SHUFFLE_SEED
    --unset=TEST_TOTAL_SHARDS --unset=TEST_SHARD_INDEX --unset=TEST_SHARD_STATUS_FILE
    --unset=XML_OUTPUT_FILE --unset=TEST_PREMATURE_EXIT_FILE --unset=TESTBRIDGE_TEST_ONLY
    VORN_PREVIEW=1 VORN_LIST_KIND=1 VORN_LIST_SERIAL=1
    ${emulator} "${VORN_EXECUTABLE}" -Z unstable-options --format json --list ${selection})
  set(listing_status "(not run)")
  set(listing_output "")
  set(listing_error "")
  if(NOT IS_DIRECTORY "${VORN_WORKING_DIRECTORY}")
    _vorn_discovery_failed("the working directory does not exist")
  endif()
  execute_process(COMMAND ${command}
    WORKING_DIRECTORY "${VORN_WORKING_DIRECTORY}"
    TIMEOUT ${VORN_DISCOVERY_TIMEOUT}
    RESULT_VARIABLE listing_status
    OUTPUT_VARIABLE listing_output
    ERROR_VARIABLE listing_error)
  if(NOT listing_status STREQUAL "0")
    if(listing_status MATCHES "timeout")
      _vorn_discovery_failed("no answer within ${VORN_DISCOVERY_TIMEOUT} seconds (DISCOVERY_TIMEOUT)")
    endif()
    _vorn_discovery_failed("the listing did not end with status 0")
  endif()

  # One list element per line: the characters that CMake lists treat
  # specially stand in for control characters first (a JSON line has none
  # raw), and are put back line by line.
  string(ASCII 1 semicolon)
  string(ASCII 2 open_bracket)
  string(ASCII 3 close_bracket)
  string(ASCII 4 backslash)
  set(text "${listing_output}")
  string(REPLACE "\\" "${backslash}" text "${text}")
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "[" "${open_bracket}" text "${text}")
  string(REPLACE "]" "${close_bracket}" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")

  _vorn_bracket(q_executable "${VORN_EXECUTABLE}")
  _vorn_bracket(q_directory "${VORN_WORKING_DIRECTORY}")
  set(q_emulator "")
  foreach(e IN LISTS emulator)
    _vorn_bracket(quoted "${e}")
    string(APPEND q_emulator "${quoted} ")
  endforeach()
  # The user's properties; LABELS are added to the ones given here.
  set(user_labels "")
  set(user_properties "")
  set(i 0)
  while(i LESS VORN_property_COUNT)
    math(EXPR j "${i} + 1")
    set(key "${VORN_property_${i}}")
    set(value "${VORN_property_${j}}")
    math(EXPR i "${i} + 2")
    if(key STREQUAL "LABELS")
      list(APPEND user_labels "${value}")
    else()
      _vorn_bracket(q_key "${key}")
      _vorn_bracket(q_value "${value}")
      string(APPEND user_properties " ${q_key} ${q_value}")
    endif()
  endwhile()

  # The file is written in chunks of tests: string(APPEND) copies the whole
  # string each time, so one string for every test would take time
  # quadratic in their number (minutes for 20,000 tests). It is written
  # beside its place and moved there once complete.
  set(part "${VORN_TESTS_FILE}.part")
  file(WRITE "${part}"
    "# Tests of ${VORN_TARGET}, listed by vorn_discover_tests; generated, do not edit.\n"
    "set(${VORN_TEST_LIST})\n")
  set(out "")
  set(names "")
  set(chunked 0)
  set(state "start")
  set(discovered 0)
  foreach(line IN LISTS lines)
    string(REPLACE "${backslash}" "\\" line "${line}")
    string(REPLACE "${semicolon}" ";" line "${line}")
    string(REPLACE "${open_bracket}" "[" line "${line}")
    string(REPLACE "${close_bracket}" "]" line "${line}")
    set(listing_line "${line}")
    string(JSON line_type ERROR_VARIABLE json_error TYPE "${line}")
    if(json_error OR NOT line_type STREQUAL "OBJECT")
      _vorn_discovery_failed("this line of the output is not a listing line:\n    ${listing_line}")
    endif()
    string(JSON type ERROR_VARIABLE json_error GET "${line}" type)
    string(JSON event ERROR_VARIABLE json_error2 GET "${line}" event)
    if(json_error OR json_error2)
      _vorn_discovery_failed("this line of the output is not a listing line:\n    ${listing_line}")
    endif()
    if(state STREQUAL "start")
      if(NOT (type STREQUAL "suite" AND event STREQUAL "discovery"))
        _vorn_discovery_failed("the output does not start with the listing's first line")
      endif()
      set(state "listing")
      continue()
    elseif(state STREQUAL "done")
      _vorn_discovery_failed("the output goes on after the listing's last line:\n    ${listing_line}")
    endif()
    if(type STREQUAL "suite" AND event STREQUAL "completed")
      string(JSON total ERROR_VARIABLE json_error GET "${line}" total)
      if(json_error OR NOT total EQUAL discovered)
        _vorn_discovery_failed("the listing's last line counts other tests than it listed (${discovered})")
      endif()
      set(state "done")
      continue()
    endif()
    if(NOT (event STREQUAL "discovered" AND type MATCHES "^(test|benchmark)$"))
      _vorn_discovery_failed("this line of the output is not a listing line:\n    ${listing_line}")
    endif()
    foreach(member name ignore source_path start_line)
      # (into entry_*: a variable named "ignore" would read as false in if())
      string(JSON entry_${member} ERROR_VARIABLE json_error GET "${line}" ${member})
      if(json_error)
        _vorn_discovery_failed("a listing line has no '${member}':\n    ${listing_line}")
      endif()
    endforeach()
    string(JSON kind ERROR_VARIABLE json_error GET "${line}" kind)
    if(json_error OR kind STREQUAL "")
      set(kind "unit")
    endif()
    math(EXPR discovered "${discovered} + 1")

    set(test_name "${VORN_TEST_PREFIX}${entry_name}${VORN_TEST_SUFFIX}")
    _vorn_bracket(q_test "${test_name}")
    _vorn_bracket(q_name "${entry_name}")
    set(labels "${kind}")
    if(type STREQUAL "benchmark")
      list(APPEND labels "benchmark")
    endif()
    list(APPEND labels ${user_labels})
    _vorn_bracket(q_labels "${labels}")
    string(APPEND out
      "add_test(${q_test} ${q_emulator}${q_executable} --exact${extra_quoted} -- ${q_name})\n"
      "set_tests_properties(${q_test} PROPERTIES WORKING_DIRECTORY ${q_directory}"
      " LABELS ${q_labels}")
    # Line 0 (or no file) is a registration that does not say where it is.
    if(NOT entry_source_path STREQUAL "" AND NOT entry_start_line EQUAL 0)
      _vorn_bracket(q_source_line "${entry_source_path}:${entry_start_line}")
      string(APPEND out " DEF_SOURCE_LINE ${q_source_line}")
    endif()
    if(entry_ignore)
      string(APPEND out " DISABLED TRUE")
    endif()
    # A test marked vorn::serial runs with no other test of ctest beside it;
    # one of a group holds the group's lock. (A group's ';' splits it into
    # locks of its parts, which only keeps more tests apart; a group named
    # by the empty text, which no lock can be, runs alone.)
    string(JSON serial_type ERROR_VARIABLE json_error TYPE "${line}" serial)
    if(json_error)
      set(serial_type "")
    endif()
    if(serial_type STREQUAL "STRING")
      string(JSON serial_group GET "${line}" serial)
      if(serial_group STREQUAL "")
        set(serial_type "BOOLEAN")
      else()
        _vorn_bracket(q_group "${serial_group}")
        string(APPEND out " RESOURCE_LOCK ${q_group}")
      endif()
    endif()
    if(serial_type STREQUAL "BOOLEAN")
      string(APPEND out " RUN_SERIAL TRUE")
    endif()
    string(APPEND out "${q_skip_line}${q_closing_line}${user_properties})\n")
    string(REPLACE ";" "\\;" listed "${test_name}")
    _vorn_bracket(quoted "${listed}")
    string(APPEND names " ${quoted}")
    math(EXPR chunked "${chunked} + 1")
    if(chunked EQUAL 256)
      file(APPEND "${part}" "${out}list(APPEND ${VORN_TEST_LIST}${names})\n")
      set(out "")
      set(names "")
      set(chunked 0)
    endif()
  endforeach()
  if(state STREQUAL "start")
    _vorn_discovery_failed("the output holds no listing")
  elseif(NOT state STREQUAL "done")
    _vorn_discovery_failed("the listing ends before its last line")
  endif()
  if(chunked GREATER 0)
    file(APPEND "${part}" "${out}list(APPEND ${VORN_TEST_LIST}${names})\n")
  endif()
  file(RENAME "${part}" "${VORN_TESTS_FILE}")
  # An executable whose tests live in a library the linker left out runs
  # nothing and passes; say so where the tests are registered.
  if(discovered EQUAL 0)
    message(WARNING "vorn_discover_tests: ${VORN_TARGET} lists no tests (${VORN_EXECUTABLE}). "
      "Tests kept in a static library are dropped by the linker unless the library is linked "
      "whole (\$<LINK_LIBRARY:WHOLE_ARCHIVE,lib>) or is an OBJECT library; a shared one is "
      "dropped under --as-needed when the executable uses nothing of it "
      "(link it with -Wl,--no-as-needed).")
  endif()
endfunction()

_vorn_add_tests()
cmake_policy(POP)
