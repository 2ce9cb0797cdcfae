# No output replaces an input, and a failed write leaves the old output
# whole (tests/scripts/check_outputs.py): every command that writes, its
# output named as one of its inputs by the same path, a symbolic link and a
# hard link; every command that writes with its temporary file's place
# taken, with a file-size limit that fails its write part way (and the
# archive append under one), and, as an ordinary user, in a read-only
# folder; Ctrl-C during each write, which leaves no NAME.tmp; the three bench
# recordings cut short, warned and counted, and convert's refusal of them.
# Native build only: the script runs the host's Python on the host's tool.
# Ctrl-C during a write is not run under ThreadSanitizer, whose runtime
# holds an asynchronous signal back while the thread is blocked in a write
# to a full pipe (which is how the test stops the write part way), so the
# tool would never see it; the plain and the AddressSanitizer builds run it.
if(NOT CMAKE_CROSSCOMPILING)
    set(output_modes inputs failed-writes interrupted short)
    if(TELV_SANITIZE STREQUAL "tsan")
        list(REMOVE_ITEM output_modes interrupted)
    endif()
    foreach(mode ${output_modes})
        add_test(NAME outputs_cli_${mode}
                 COMMAND ${TELV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_outputs.py ${mode}
                         $<TARGET_FILE:telvbench> ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/outputs-cli/${mode})
    endforeach()
    # Runs write the tool's last-report file beside it unless told
    # otherwise, as the other tests of whole runs do: one after the other.
    list(TRANSFORM output_modes PREPEND outputs_cli_)
    set_tests_properties(${output_modes} PROPERTIES RESOURCE_LOCK telvbench_report)
endif()
