# The layering: every #include of the tree against the rooms table of
# docs/architecture.md (tests/scripts/check_includes.py); and the checker
# itself on a small tree whose faults it must name: an include without a
# folder and one with "../" of a file that is a room of its own. Native
# builds.
if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME include_layering
             COMMAND ${TELV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_includes.py ${CMAKE_SOURCE_DIR})
    add_test(NAME include_layering_faults
             COMMAND ${TELV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_includes.py
                     ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/layering)
    set_tests_properties(include_layering_faults PROPERTIES PASS_REGULAR_EXPRESSION
        "^low/x\\.h:1: room low includes low/os\\.h of room os[^\n]*\nmid/b\\.h:1: room mid includes low/os\\.h of room os[^\n]*\n.*: 2 faults\n$")
endif()
