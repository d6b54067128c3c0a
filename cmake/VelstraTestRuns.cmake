# Run at CTest's start (a directory's TEST_INCLUDE_FILES, see
# velstra_discover_runs in VelstraDiscoverRuns.cmake): turns a test program's
# cases into CTest tests of a few cases each, "runs".
#
# A run is one process that runs its cases one after another, as the program
# does when started by hand. One process per case cost more than the cases
# themselves: every start loads Qt, the fonts and the offscreen screen again,
# and under the sanitizers maps their shadow memory; per case that was about
# three times the processor time of the program's cases run together.
#
# Cases are grouped by test suite: a suite of up to PER_RUN cases stays in one
# run, small suites of one program share a run up to PER_RUN cases, and a
# larger suite is split into runs of near-equal size. A run is named after its
# program (without "test_") and its suites: "pivella_Form1:PivellaForm1[1/2]",
# "tomvera_html:HtmlView+HtmlViewFit", so `ctest -R PivellaForm1` still picks
# a suite's cases, and a failed run names the program that runs a single case
# again (`tests/test_pivella_Form1 --gtest_filter=PivellaForm1.Screenshots`).
#
# Each run writes gtest's XML report to RESULTS/<program><suffix>-<n>.xml,
# and the program's runs are listed, with their case counts, in
# RESULTS/../test-runs/<program><suffix>.txt ("name|cases|report"), so that a
# test stage can count the cases that ran, failed, were skipped or disabled,
# or never reported (a run that crashed or ended part-way): every case the
# program holds goes to a run, disabled ones too (gtest reports them so).
#
# A program whose runs cannot be made (it is missing, its listing fails or
# lists no case, the listing or the manifest cannot be written) becomes one
# test that fails with the reason and carries the program's labels, so a
# stage that picks its tests by label fails instead of leaving it out. The
# listing is made, and every run starts, without the gtest variables of
# CTest's environment (GTEST_FILTER and the like): a run is what its command
# line says.
#
# VELSTRA_TEST_EXCLUDE in CTest's environment leaves out the cases whose
# "Suite.Case" name matches one of its ':'-separated patterns (* and ?, as
# --gtest_filter takes them).
#
# (CTest runs this without CMake's own variables: VELSTRA_CMAKE_COMMAND,
# set by the file that includes it, names the cmake program.)

# A gtest filter pattern (* and ?) as an anchored regular expression.
function(_velstra_pattern_regex pattern out)
  string(REGEX REPLACE "([][.+^$()|\\\\{}])" "\\\\\\1" re "${pattern}")
  string(REPLACE "*" ".*" re "${re}")
  string(REPLACE "?" "." re "${re}")
  set(${out} "^${re}$" PARENT_SCOPE)
endfunction()

function(_velstra_matches_any name patterns out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(p IN LISTS patterns)
    if(p STREQUAL "")
      continue()
    endif()
    _velstra_pattern_regex("${p}" re)
    if(name MATCHES "${re}")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Ends the run being gathered of small suites (cur_names, cur_cases, cur_n),
# if it holds any case, as an entry "name|case:case:..." of runs.
macro(_velstra_close_run)
  if(cur_n GREATER 0)
    list(JOIN cur_names "+" _run_name)
    list(JOIN cur_cases ":" _run_cases)
    list(APPEND runs "${_run_name}|${_run_cases}")
    set(cur_names "")
    set(cur_cases "")
    set(cur_n 0)
  endif()
endmacro()

# A test standing for a program's runs that cannot be made: it fails with
# MESSAGE and carries the program's labels, so that every stage that would
# have run the program's cases fails.
function(_velstra_failing_test name message labels)
  add_test("${name}" "${VELSTRA_CMAKE_COMMAND}" -E echo "${message}")
  set_tests_properties("${name}" PROPERTIES WILL_FAIL TRUE)
  if(labels)
    set_tests_properties("${name}" PROPERTIES LABELS "${labels}")
  endif()
endfunction()

# The variables of CTest's environment through which gtest would take its
# flags (GTEST_FILTER, GTEST_SHARD_INDEX, GTEST_ALSO_RUN_DISABLED_TESTS, ...,
# and the ones a Bazel runner sets), read once per CTest start. A listing is
# made without them, and a run starts without them: a run is what its
# command line says, whatever shell CTest was started from.
function(_velstra_gtest_variables out)
  get_property(read GLOBAL PROPERTY _VELSTRA_GTEST_VARIABLES SET)
  if(NOT read)
    execute_process(COMMAND "${VELSTRA_CMAKE_COMMAND}" -E environment OUTPUT_VARIABLE env)
    string(REGEX MATCHALL "(^|\n)((GTEST|TESTBRIDGE)_[A-Za-z0-9_]*|XML_OUTPUT_FILE)=" found "${env}")
    set(names "")
    foreach(f IN LISTS found)
      string(REGEX REPLACE "[\n=]" "" f "${f}")
      list(APPEND names "${f}")
    endforeach()
    list(REMOVE_DUPLICATES names)
    set_property(GLOBAL PROPERTY _VELSTRA_GTEST_VARIABLES "${names}")
  endif()
  get_property(names GLOBAL PROPERTY _VELSTRA_GTEST_VARIABLES)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Writes TEXT to FILE under a temporary name and gives it its name only when
# it reads back whole (a full disk cuts a file short without an error);
# RESULT is TRUE then, else FALSE and nothing is left.
function(_velstra_write_whole file text result)
  string(RANDOM LENGTH 8 tag)
  file(WRITE "${file}.${tag}" "${text}")
  file(READ "${file}.${tag}" back)
  if(back STREQUAL text)
    file(RENAME "${file}.${tag}" "${file}")
    set(${result} TRUE PARENT_SCOPE)
  else()
    file(REMOVE "${file}.${tag}")
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Lists EXE's cases ("Suite.Case" each) into OUT, or sets ERROR. The
# listing is gtest's JSON one: it gives every name whole, whatever it holds
# (generated names of typed suites may hold any character, spaces too).
# Every byte that is not printable ASCII (a space too), and "[", "]", ";",
# "\" and "|" (they would split a CMake list or a manifest's line), becomes
# "?", which gtest's filter takes for any one character.
function(_velstra_list_cases exe workdir out error)
  # Left out of CTest's own environment while the program lists, and put
  # back (a cmake -E env in between would cost a start of cmake per program).
  _velstra_gtest_variables(vars)
  set(saved "")
  foreach(v IN LISTS vars)
    if(DEFINED ENV{${v}})
      list(APPEND saved "${v}")
      set(saved_${v} "$ENV{${v}}")
      unset(ENV{${v}})
    endif()
  endforeach()
  string(RANDOM LENGTH 8 tag)
  get_filename_component(json "${exe}" NAME)
  set(json "${workdir}/${json}.list-${tag}.json")
  execute_process(COMMAND "${exe}" --gtest_list_tests "--gtest_output=json:${json}"
    WORKING_DIRECTORY "${workdir}"
    OUTPUT_VARIABLE ignored ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
  foreach(v IN LISTS saved)
    set(ENV{${v}} "${saved_${v}}")
  endforeach()
  set(doc "")
  if(EXISTS "${json}")
    file(READ "${json}" doc)
    file(REMOVE "${json}")
  endif()
  if(NOT rc EQUAL 0)
    string(STRIP "${err}" err)
    string(REPLACE "\n" " | " err "${err}")
    set(${error} "${exe} --gtest_list_tests: ${rc}: ${err}" PARENT_SCOPE)
    return()
  endif()
  string(JSON total ERROR_VARIABLE e1 GET "${doc}" tests)
  string(JSON nsuites ERROR_VARIABLE e2 LENGTH "${doc}" testsuites)
  if(NOT e1 STREQUAL "NOTFOUND" OR NOT e2 STREQUAL "NOTFOUND")
    set(${error} "${exe} --gtest_list_tests wrote no listing that can be read (${json}): ${e1} ${e2}" PARENT_SCOPE)
    return()
  endif()
  set(cases "")
  set(n 0)
  if(nsuites GREATER 0)
    math(EXPR last "${nsuites} - 1")
    foreach(i RANGE ${last})
      string(JSON suite ERROR_VARIABLE e1 GET "${doc}" testsuites ${i})
      string(JSON sname ERROR_VARIABLE e2 GET "${suite}" name)
      string(JSON ncases ERROR_VARIABLE e3 LENGTH "${suite}" testsuite)
      if(NOT e1 STREQUAL "NOTFOUND" OR NOT e2 STREQUAL "NOTFOUND" OR NOT e3 STREQUAL "NOTFOUND")
        set(${error} "${exe} --gtest_list_tests: suite ${i} of its listing cannot be read: ${e1} ${e2} ${e3}" PARENT_SCOPE)
        return()
      endif()
      if(ncases GREATER 0)
        math(EXPR clast "${ncases} - 1")
        foreach(j RANGE ${clast})
          string(JSON cname ERROR_VARIABLE e1 GET "${suite}" testsuite ${j} name)
          if(NOT e1 STREQUAL "NOTFOUND")
            set(${error} "${exe} --gtest_list_tests: case ${j} of ${sname} cannot be read: ${e1}" PARENT_SCOPE)
            return()
          endif()
          string(APPEND cases "${sname}.${cname}\n")
          math(EXPR n "${n} + 1")
        endforeach()
      endif()
    endforeach()
  endif()
  if(NOT n EQUAL total)
    set(${error} "${exe} --gtest_list_tests: its listing holds ${n} cases, but says ${total}" PARENT_SCOPE)
    return()
  endif()
  if(n EQUAL 0)
    set(${error} "${exe} --gtest_list_tests lists no test case" PARENT_SCOPE)
    return()
  endif()
  string(REGEX REPLACE "[^!-~\n]" "?" cases "${cases}")
  string(REGEX REPLACE "[][;\\\\|]" "?" cases "${cases}")
  set(${out} "${cases}" PARENT_SCOPE)
  set(${error} "" PARENT_SCOPE)
endfunction()

# velstra_test_runs(EXE exe NAME program [SUFFIX s] [FILTER pattern]
#   LIST_FILE f WORKDIR d RESULTS d PER_RUN n [ENVIRONMENT ...] [LABELS ...])
function(velstra_test_runs)
  cmake_parse_arguments(A "" "EXE;NAME;SUFFIX;FILTER;LIST_FILE;WORKDIR;RESULTS;PER_RUN" "ENVIRONMENT;LABELS" ${ARGN})
  set(id "${A_NAME}${A_SUFFIX}")
  if(NOT EXISTS "${A_EXE}")
    _velstra_failing_test("${id}_NOT_BUILT" "${A_EXE} does not exist: its cases cannot run" "${A_LABELS}")
    return()
  endif()

  # The program's cases. The listing's first line stamps the program it was
  # made from (size and time to the microsecond) and the way it was read: any
  # other program file, rebuilt or copied in with an older time, is listed
  # again. Its last line gives the number of cases: a listing cut short is
  # listed again too.
  file(SIZE "${A_EXE}" exe_size)
  file(TIMESTAMP "${A_EXE}" exe_time "%Y-%m-%dT%H:%M:%S.%f" UTC)
  set(stamp "# listing 3 of ${exe_size} bytes, ${exe_time}")
  set(all "")
  if(EXISTS "${A_LIST_FILE}")
    file(STRINGS "${A_LIST_FILE}" all)
    list(LENGTH all n)
    math(EXPR n "${n} - 2")
    list(POP_FRONT all head)
    list(POP_BACK all tail)
    if(NOT head STREQUAL stamp OR NOT tail STREQUAL "# end of listing: ${n} cases")
      set(all "")
    endif()
  endif()
  if(all STREQUAL "")
    _velstra_list_cases("${A_EXE}" "${A_WORKDIR}" cases err)
    if(err)
      # The stage fails with the program's own words.
      _velstra_failing_test("${id}_LIST_FAILED" "${err}" "${A_LABELS}")
      return()
    endif()
    string(REGEX MATCHALL "\n" n "${cases}")
    list(LENGTH n n)
    _velstra_write_whole("${A_LIST_FILE}" "${stamp}\n${cases}# end of listing: ${n} cases\n" ok)
    if(NOT ok)
      _velstra_failing_test("${id}_LIST_FAILED" "${A_LIST_FILE}: the listing of the cases could not be written" "${A_LABELS}")
      return()
    endif()
    string(REGEX REPLACE "\n$" "" cases "${cases}")
    string(REPLACE "\n" ";" all "${cases}")
  endif()

  # The cases this call runs, in the program's order, grouped by suite (a
  # case's name holds no "."; its suite's may). Disabled cases go to their
  # runs too: gtest reports them as disabled, and the stage counts them so.
  string(REPLACE ":" ";" excluded "$ENV{VELSTRA_TEST_EXCLUDE}")
  set(suites "")
  foreach(c IN LISTS all)
    if(A_FILTER)
      _velstra_matches_any("${c}" "${A_FILTER}" keep)
      if(NOT keep)
        continue()
      endif()
    endif()
    _velstra_matches_any("${c}" "${excluded}" drop)
    if(drop)
      continue()
    endif()
    string(REGEX REPLACE "\\.[^.]*$" "" s "${c}")
    list(FIND suites "${s}" key)
    if(key LESS 0)
      list(LENGTH suites key)
      list(APPEND suites "${s}")
      set(_n_${key} 0)
      set(_c_${key} "")
    endif()
    math(EXPR _n_${key} "${_n_${key}} + 1")
    # As the run's filter names it: there ":" parts the names and "-" starts
    # the names left out; in a name each stands for itself ("?").
    string(REGEX REPLACE "[-:]" "?" c "${c}")
    list(APPEND _c_${key} "${c}")
  endforeach()

  # Runs: "name|case:case:..." in order.
  set(runs "")
  set(cur_names "")
  set(cur_cases "")
  set(cur_n 0)
  set(key -1)
  foreach(s IN LISTS suites)
    math(EXPR key "${key} + 1")
    set(n ${_n_${key}})
    if(n GREATER A_PER_RUN)
      _velstra_close_run()
      math(EXPR parts "(${n} + ${A_PER_RUN} - 1) / ${A_PER_RUN}")
      set(i 0)
      foreach(p RANGE 1 ${parts})
        # Near-equal parts: this one takes its share of what is left.
        math(EXPR left "${n} - ${i}")
        math(EXPR take "(${left} + (${parts} - ${p})) / (${parts} - ${p} + 1)")
        math(EXPR last "${i} + ${take} - 1")
        set(part "")
        foreach(j RANGE ${i} ${last})
          list(GET _c_${key} ${j} c)
          list(APPEND part "${c}")
        endforeach()
        list(JOIN part ":" cs)
        list(APPEND runs "${s}[${p}/${parts}]|${cs}")
        math(EXPR i "${last} + 1")
      endforeach()
    else()
      math(EXPR total "${cur_n} + ${n}")
      if(total GREATER A_PER_RUN)
        _velstra_close_run()
      endif()
      list(APPEND cur_names "${s}")
      list(APPEND cur_cases ${_c_${key}})
      math(EXPR cur_n "${cur_n} + ${n}")
    endif()
  endforeach()
  _velstra_close_run()

  get_filename_component(listing "${A_RESULTS}" DIRECTORY)
  set(listing "${listing}/test-runs/${id}.txt")
  _velstra_gtest_variables(vars)
  set(unset "")
  foreach(v IN LISTS vars)
    list(APPEND unset "${v}=unset:")
  endforeach()
  set(manifest "")
  set(k 0)
  foreach(r IN LISTS runs)
    math(EXPR k "${k} + 1")
    string(FIND "${r}" "|" bar)
    string(SUBSTRING "${r}" 0 ${bar} name)
    math(EXPR bar "${bar} + 1")
    string(SUBSTRING "${r}" ${bar} -1 filter)
    string(REGEX MATCHALL ":" seps "${filter}")
    list(LENGTH seps ncases)
    math(EXPR ncases "${ncases} + 1")
    string(REGEX REPLACE "^test_" "" prog "${A_NAME}")
    set(name "${prog}:${name}${A_SUFFIX}")
    set(report "${A_RESULTS}/${id}-${k}.xml")
    add_test("${name}" "${A_EXE}" "--gtest_filter=${filter}" "--gtest_output=xml:${report}")
    # A case may take up to five minutes; the longest runs start first.
    math(EXPR timeout "300 * ${ncases}")
    set_tests_properties("${name}" PROPERTIES
      WORKING_DIRECTORY "${A_WORKDIR}"
      TIMEOUT ${timeout}
      COST ${ncases}
      ENVIRONMENT "${A_ENVIRONMENT}")
    if(unset)
      set_tests_properties("${name}" PROPERTIES ENVIRONMENT_MODIFICATION "${unset}")
    endif()
    if(A_LABELS)
      set_tests_properties("${name}" PROPERTIES LABELS "${A_LABELS}")
    endif()
    string(APPEND manifest "${name}|${ncases}|${report}\n")
  endforeach()
  file(MAKE_DIRECTORY "${A_RESULTS}")
  # Without its manifest a run would count as a test of its own, passed on
  # its exit code alone.
  _velstra_write_whole("${listing}" "${manifest}" ok)
  if(NOT ok)
    _velstra_failing_test("${id}_NOT_RECORDED" "${listing}: the program's runs could not be recorded" "${A_LABELS}")
  endif()
endfunction()
