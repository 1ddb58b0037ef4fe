# vorn_discover_tests: one CTest test per test and benchmark of an executable
# built with the vorn runner.
#
#   vorn_discover_tests(<target>
#     [TEST_PREFIX <prefix>] [TEST_SUFFIX <suffix>]
#     [EXTRA_ARGS <arg>...]
#     [WORKING_DIRECTORY <dir>]
#     [PROPERTIES <name> <value>...]
#     [TEST_LIST <variable>]
#     [DISCOVERY_TIMEOUT <seconds>]
#     [DISCOVERY_MODE POST_BUILD|PRE_TEST])
#
# The executable's own JSON listing ("-Z unstable-options --format json
# --list", with VORN_PREVIEW, VORN_LIST_KIND and VORN_LIST_SERIAL set) is
# read after every build of <target> (POST_BUILD, the default) or when ctest
# starts and the executable is newer than the last listing (PRE_TEST). Every
# listed entry becomes the test "<prefix><name><suffix>", which runs
#
#   <executable> --exact <EXTRA_ARGS>... -- <name>
#
# in WORKING_DIRECTORY (default: the binary directory of <target>), with the
# properties
#   LABELS           the test's kind ("unit", "integration", ...), plus
#                    "benchmark" for a benchmark (run once, as a test);
#                    LABELS given in PROPERTIES are added to these
#   DEF_SOURCE_LINE  "<source path>:<line>" of the test's declaration
#   DISABLED TRUE    for a test marked ignored, unless EXTRA_ARGS hold
#                    --include-ignored or --ignored
#   SKIP_REGULAR_EXPRESSION  the closing line of a run whose one test skipped
#                    itself (VORN_SKIP), at the end of the output, so that
#                    ctest reports it skipped
#   PASS_REGULAR_EXPRESSION  the closing line of a passing run, at the end
# and then the PROPERTIES given here. Names are taken as they are: spaces,
# quotes, ';', brackets, '$', '#' and backslashes survive, and a name starting
# with '-' is still a name (it follows "--").
#
# TEST_LIST names a variable (default <target>_TESTS) that is set, when ctest
# reads the tests, to the list of registered test names (';' in a name
# escaped as "\;"). DISCOVERY_TIMEOUT (default 10 seconds) bounds the listing
# run. The default mode can be changed for a whole project with the variable
# VORN_DISCOVER_TESTS_DISCOVERY_MODE.
#
# A listing that fails (non-zero status, a crash, a time-out) or that prints
# anything but the listing's JSON lines fails the build (POST_BUILD) or ctest
# (PRE_TEST) with a message that names the executable and shows its output.
#
# Needs CMake 3.20 or newer (the listing is read with string(JSON)).

include_guard(GLOBAL)
cmake_policy(PUSH)
cmake_policy(VERSION 3.20...3.25)

function(vorn_discover_tests target)
  # The arguments are read one by one from ARGV<n> rather than through
  # cmake_parse_arguments, so that a value holding ';' or an unbalanced
  # bracket reaches the test command exactly as it was written.
  set(single TEST_PREFIX TEST_SUFFIX WORKING_DIRECTORY TEST_LIST DISCOVERY_TIMEOUT DISCOVERY_MODE)
  set(multi EXTRA_ARGS PROPERTIES)
  set(keyword "")
  set(extra_count 0)
  set(property_count 0)
  foreach(key IN LISTS single multi)
    set(seen_${key} FALSE)
  endforeach()
  set(n 1)
  while(n LESS ARGC)
    set(value "${ARGV${n}}")
    math(EXPR n "${n} + 1")
    if(value IN_LIST single OR value IN_LIST multi)
      if(seen_${value})
        message(FATAL_ERROR "vorn_discover_tests: ${value} given more than once")
      endif()
      set(seen_${value} TRUE)
      set(keyword "")
      if(value IN_LIST multi)
        set(keyword "${value}")
      elseif(n LESS ARGC)
        set(arg_${value} "${ARGV${n}}")
        math(EXPR n "${n} + 1")
      else()
        message(FATAL_ERROR "vorn_discover_tests: ${value} needs a value")
      endif()
    elseif(keyword STREQUAL "EXTRA_ARGS")
      set(extra_${extra_count} "${value}")
      math(EXPR extra_count "${extra_count} + 1")
    elseif(keyword STREQUAL "PROPERTIES")
      set(property_${property_count} "${value}")
      math(EXPR property_count "${property_count} + 1")
    else()
      message(FATAL_ERROR "vorn_discover_tests: unexpected argument '${value}'")
    endif()
  endwhile()
  math(EXPR odd "${property_count} % 2")
  if(odd)
    message(FATAL_ERROR "vorn_discover_tests: PROPERTIES takes pairs of a name and a value")
  endif()

  if(NOT TARGET "${target}")
    message(FATAL_ERROR "vorn_discover_tests: '${target}' is not a target")
  endif()
  get_property(type TARGET "${target}" PROPERTY TYPE)
  if(NOT type STREQUAL "EXECUTABLE")
    message(FATAL_ERROR "vorn_discover_tests: '${target}' is not an executable (${type})")
  endif()

  if(NOT seen_WORKING_DIRECTORY)
    get_property(arg_WORKING_DIRECTORY TARGET "${target}" PROPERTY BINARY_DIR)
  endif()
  if(NOT seen_TEST_LIST)
    set(arg_TEST_LIST "${target}_TESTS")
  endif()
  if(NOT seen_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 10)
  elseif(NOT arg_DISCOVERY_TIMEOUT MATCHES "^[0-9]+(\\.[0-9]+)?$" OR arg_DISCOVERY_TIMEOUT EQUAL 0)
    message(FATAL_ERROR "vorn_discover_tests: DISCOVERY_TIMEOUT must be a positive number of seconds (got '${arg_DISCOVERY_TIMEOUT}')")
  endif()
  if(NOT seen_DISCOVERY_MODE)
    if(DEFINED VORN_DISCOVER_TESTS_DISCOVERY_MODE)
      set(arg_DISCOVERY_MODE "${VORN_DISCOVER_TESTS_DISCOVERY_MODE}")
    else()
      set(arg_DISCOVERY_MODE POST_BUILD)
    endif()
  endif()
  if(NOT arg_DISCOVERY_MODE MATCHES "^(POST_BUILD|PRE_TEST)$")
    message(FATAL_ERROR "vorn_discover_tests: DISCOVERY_MODE must be POST_BUILD or PRE_TEST (got '${arg_DISCOVERY_MODE}')")
  endif()
  if(NOT arg_TEST_LIST MATCHES "^[A-Za-z0-9_.+-]+$")
    message(FATAL_ERROR "vorn_discover_tests: TEST_LIST must name a variable (got '${arg_TEST_LIST}')")
  endif()

  # One set of files per call, so that a target may be discovered twice
  # (with other arguments or prefixes).
  get_property(calls TARGET "${target}" PROPERTY VORN_DISCOVER_TESTS_CALLS)
  if(NOT calls)
    set(calls 0)
  endif()
  math(EXPR calls "${calls} + 1")
  set_property(TARGET "${target}" PROPERTY VORN_DISCOVER_TESTS_CALLS ${calls})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_vorn_${calls}")
  set(params_file "${base}_params.cmake")
  set(include_file "${base}_include.cmake")
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/vornAddTests.cmake")

  # Everything but the executable's path goes to the parameters file, written
  # only when it changes; the executable is relinked when it does, so that a
  # POST_BUILD listing never keeps the tests of older arguments.
  set(params "# Generated by vorn_discover_tests(${target}); do not edit.\n")
  foreach(key TEST_PREFIX TEST_SUFFIX WORKING_DIRECTORY TEST_LIST DISCOVERY_TIMEOUT)
    if(NOT DEFINED arg_${key})
      set(arg_${key} "")
    endif()
    _vorn_bracket(quoted "${arg_${key}}")
    string(APPEND params "set(VORN_${key} ${quoted})\n")
  endforeach()
  _vorn_bracket(quoted "${target}")
  string(APPEND params "set(VORN_TARGET ${quoted})\n")
  _vorn_bracket(quoted "${CMAKE_COMMAND}")
  string(APPEND params "set(VORN_CMAKE_COMMAND ${quoted})\n")
  # The emulator (a list already) is kept the same way as the arguments.
  get_property(emulator TARGET "${target}" PROPERTY CROSSCOMPILING_EMULATOR)
  set(emulator_count 0)
  foreach(e IN LISTS emulator)
    set(emulator_${emulator_count} "${e}")
    math(EXPR emulator_count "${emulator_count} + 1")
  endforeach()
  foreach(kind extra property emulator)
    string(APPEND params "set(VORN_${kind}_COUNT ${${kind}_count})\n")
    foreach(i RANGE ${${kind}_count})
      if(i EQUAL ${kind}_count)
        break()
      endif()
      _vorn_bracket(quoted "${${kind}_${i}}")
      string(APPEND params "set(VORN_${kind}_${i} ${quoted})\n")
    endforeach()
  endforeach()
  if(EXISTS "${params_file}")
    file(READ "${params_file}" old_params)
  else()
    set(old_params "")
  endif()
  if(NOT old_params STREQUAL params)
    file(WRITE "${params_file}" "${params}")
  endif()

  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    set(tests_file "${base}_tests-$<CONFIG>.cmake")
    set(ctest_tests_file "${base}_tests-\${CTEST_CONFIGURATION_TYPE}.cmake")
  else()
    set(tests_file "${base}_tests.cmake")
    set(ctest_tests_file "${tests_file}")
  endif()
  _vorn_bracket(q_not_built "${target}_NOT_BUILT")

  if(arg_DISCOVERY_MODE STREQUAL "POST_BUILD")
    # A step after the build can only be added where the target is built;
    # the listing at ctest's start works from anywhere.
    get_property(imported TARGET "${target}" PROPERTY IMPORTED)
    get_property(target_source_dir TARGET "${target}" PROPERTY SOURCE_DIR)
    get_property(target_binary_dir TARGET "${target}" PROPERTY BINARY_DIR)
    if(imported)
      message(FATAL_ERROR "vorn_discover_tests: '${target}' is imported, so it is not built here and cannot be listed after its build: give DISCOVERY_MODE PRE_TEST to list it when ctest starts")
    elseif(NOT target_binary_dir STREQUAL CMAKE_CURRENT_BINARY_DIR)
      message(FATAL_ERROR "vorn_discover_tests: '${target}' is created in ${target_source_dir}, and its tests can be listed after its build (DISCOVERY_MODE POST_BUILD, the default) only from there: call vorn_discover_tests in that directory, or give DISCOVERY_MODE PRE_TEST to list them when ctest starts")
    endif()
    add_custom_command(TARGET "${target}" POST_BUILD
      BYPRODUCTS "${tests_file}"
      COMMAND "${CMAKE_COMMAND}"
        "-DVORN_EXECUTABLE=$<TARGET_FILE:${target}>"
        "-DVORN_PARAMS=${params_file}"
        "-DVORN_TESTS_FILE=${tests_file}"
        -P "${script}"
      COMMENT "Listing the tests of ${target}"
      VERBATIM)
    set_property(TARGET "${target}" APPEND PROPERTY LINK_DEPENDS "${params_file}" "${script}")
    file(WRITE "${include_file}"
      "if(EXISTS \"${ctest_tests_file}\")\n"
      "  include(\"${ctest_tests_file}\")\n"
      "else()\n"
      "  add_test(${q_not_built} ${q_not_built})\n"
      "endif()\n")
  else()
    # The listing runs inside ctest, from a file that knows the executable's
    # path for each configuration.
    if(multi_config)
      set(pretest_file "${base}_pretest-$<CONFIG>.cmake")
      set(ctest_pretest_file "${base}_pretest-\${CTEST_CONFIGURATION_TYPE}.cmake")
    else()
      set(pretest_file "${base}_pretest.cmake")
      set(ctest_pretest_file "${pretest_file}")
    endif()
    string(CONCAT pretest
      "set(VORN_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])\n"
      "set(VORN_PARAMS [==[${params_file}]==])\n"
      "set(VORN_TESTS_FILE [==[${tests_file}]==])\n"
      "if(NOT EXISTS \"\${VORN_EXECUTABLE}\")\n"
      "  add_test(${q_not_built} ${q_not_built})\n"
      "  return()\n"
      "endif()\n"
      "if(NOT EXISTS \"\${VORN_TESTS_FILE}\"\n"
      "   OR \"\${VORN_EXECUTABLE}\" IS_NEWER_THAN \"\${VORN_TESTS_FILE}\"\n"
      "   OR \"\${VORN_PARAMS}\" IS_NEWER_THAN \"\${VORN_TESTS_FILE}\"\n"
      "   OR [==[${script}]==] IS_NEWER_THAN \"\${VORN_TESTS_FILE}\")\n"
      "  include([==[${script}]==])\n"
      "endif()\n"
      "include(\"\${VORN_TESTS_FILE}\")\n")
    file(GENERATE OUTPUT "${pretest_file}" CONTENT "${pretest}")
    file(WRITE "${include_file}"
      "if(EXISTS \"${ctest_pretest_file}\")\n"
      "  include(\"${ctest_pretest_file}\")\n"
      "else()\n"
      "  add_test(${q_not_built} ${q_not_built})\n"
      "endif()\n")
  endif()

  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# Sets <out> to <text> as a bracket argument: "[=...=[text]=...=]" with the
# fewest '=' that make the text end where it should (so "]]" or "]=]" inside
# a name is harmless).
function(_vorn_bracket out text)
  string(LENGTH "${text}" length)
  set(eq "")
  while(TRUE)
    string(FIND "${text}]${eq}]" "]${eq}]" at)
    if(at EQUAL length)
      break()
    endif()
    string(APPEND eq "=")
  endwhile()
  set(${out} "[${eq}[${text}]${eq}]" PARENT_SCOPE)
endfunction()

cmake_policy(POP)
