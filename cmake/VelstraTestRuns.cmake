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
# VELSTRA_TEST_EXCLUDE in CTest's environment leaves out the cases whose
# "Suite.Case" name matches one of its ':'-separated patterns (* and ?, as
# --gtest_filter takes them).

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

# velstra_test_runs(EXE exe NAME program [SUFFIX s] [FILTER pattern]
#   LIST_FILE f WORKDIR d RESULTS d PER_RUN n [ENVIRONMENT ...] [LABELS ...])
function(velstra_test_runs)
  cmake_parse_arguments(A "" "EXE;NAME;SUFFIX;FILTER;LIST_FILE;WORKDIR;RESULTS;PER_RUN" "ENVIRONMENT;LABELS" ${ARGN})
  set(id "${A_NAME}${A_SUFFIX}")
  if(NOT EXISTS "${A_EXE}")
    add_test("${id}_NOT_BUILT" "${id}_NOT_BUILT")
    return()
  endif()

  # The program's cases. The listing's first line stamps the program it was
  # made from (size and time to the microsecond) and the way it was read: any
  # other program file, rebuilt or copied in with an older time, is listed
  # again.
  file(SIZE "${A_EXE}" exe_size)
  file(TIMESTAMP "${A_EXE}" exe_time "%Y-%m-%dT%H:%M:%S.%f" UTC)
  set(stamp "# listing 2 of ${exe_size} bytes, ${exe_time}")
  set(head "")
  if(EXISTS "${A_LIST_FILE}")
    file(STRINGS "${A_LIST_FILE}" head LIMIT_COUNT 1)
  endif()
  if(NOT head STREQUAL stamp)
    execute_process(COMMAND "${A_EXE}" --gtest_list_tests
      WORKING_DIRECTORY "${A_WORKDIR}"
      OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
    if(NOT rc EQUAL 0)
      # The stage fails with the program's own words.
      string(REPLACE "\n" " | " err "${err}")
      add_test("${id}_LIST_FAILED" "${CMAKE_COMMAND}" -E echo "${A_EXE} --gtest_list_tests: ${rc}: ${err}")
      set_tests_properties("${id}_LIST_FAILED" PROPERTIES WILL_FAIL TRUE)
      return()
    endif()
    # gtest lists a suite as "Suite." and each of its cases on a line of its
    # own, indented by two spaces; a typed suite's line ends in
    # "  # TypeParam = ...", a parameterised case's in "  # GetParam() = ...".
    # Generated names (typed and parameterised suites) may hold any
    # character but a space ("-", ".", "<", ">", ":"): a name is what stands
    # between the indent and the comment. The characters that would split a
    # CMake list or its lines ([ ] ; \) or a manifest's line (|) become "?",
    # which gtest's filter takes for any one character.
    string(REGEX REPLACE "[][;\\\\|]" "?" out "${out}")
    string(REPLACE "\n" ";" lines "${out}")
    set(suite "")
    set(cases "${stamp}\n")
    foreach(line IN LISTS lines)
      string(FIND "${line}" "  # " comment)
      if(comment GREATER 0)
        string(SUBSTRING "${line}" 0 ${comment} line)
      endif()
      if(line MATCHES "^([^ ]+)\\.$")
        set(suite "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
        string(APPEND cases "${suite}.${CMAKE_MATCH_1}\n")
      endif()
    endforeach()
    string(RANDOM LENGTH 8 tag)
    file(WRITE "${A_LIST_FILE}.${tag}" "${cases}")
    file(RENAME "${A_LIST_FILE}.${tag}" "${A_LIST_FILE}")
  endif()
  file(STRINGS "${A_LIST_FILE}" all)
  list(POP_FRONT all)   # the stamp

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
    if(A_LABELS)
      set_tests_properties("${name}" PROPERTIES LABELS "${A_LABELS}")
    endif()
    string(APPEND manifest "${name}|${ncases}|${report}\n")
  endforeach()
  file(MAKE_DIRECTORY "${A_RESULTS}")
  string(RANDOM LENGTH 8 tag)
  file(WRITE "${listing}.${tag}" "${manifest}")
  file(RENAME "${listing}.${tag}" "${listing}")
endfunction()
