# The layering: every #include of the tree against the rooms table of
# docs/architecture.md (tests/scripts/check_includes.py). Native builds.
if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME include_layering
             COMMAND ${TELV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_includes.py ${CMAKE_SOURCE_DIR})
endif()
