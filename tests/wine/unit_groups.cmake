# The core's unit tests under Wine, in groups that each have a timeout of
# their own (included by tests/CMakeLists.txt in the Windows build). One
# Wine start for the whole program costs the least, but its threaded runs
# of the simulated bench take most of its time, and take it the longer the
# fewer cores the machine has: on two cores the whole program needs about
# 170 s, of which the runs of every stage (Run.EveryStage...) take 80 s,
# the run edges 47 s and the window's judging runs 22 s; on 15 cores it
# needs about 80 s. So the heavy suites run as tests of their own, and
# everything else in one more group, which holds any suite added later.
# Each timeout is at least three times what two free cores measured and
# twice what two cores shared with a busy machine's other builds measured
# (140 s, 32 s, 95 s, 47 s and 8 s, in the order below). A group whose
# filter finds no test fails, so that a renamed suite is never skipped
# silently.
set(TELV_UNIT_GROUPS
    # name            gtest filter                                        timeout (s)
    "unit_run_stages|Run.EveryStageRecordsWhatTheUnitsPickupsImply|300"
    "unit_run|Run.*-Run.EveryStageRecordsWhatTheUnitsPickupsImply|120"
    "unit_run_edges|RunEdges.*|240"
    "unit_judge|Judge.*|120"
    "unit|*-Run.*:RunEdges.*:Judge.*|120")
foreach(group ${TELV_UNIT_GROUPS})
    string(REPLACE "|" ";" fields "${group}")
    list(GET fields 0 name)
    list(GET fields 1 filter)
    list(GET fields 2 limit)
    add_test(NAME ${name} COMMAND telvbench_tests --gtest_filter=${filter})
    set_tests_properties(${name} PROPERTIES LABELS "unit" TIMEOUT ${limit}
                         FAIL_REGULAR_EXPRESSION "Running 0 tests")
endforeach()
