# normalise.cmake: run by CPack after it has staged a package's files and
# before it packs them. Every staged entry gets the time SOURCE_DATE_EPOCH
# (the commit's time) and a fixed mode: 0755 for folders, programs and
# libraries, 0644 for everything else. So the archives do not depend on
# when, where or under which umask the release was built.
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "normalise.cmake: SOURCE_DATE_EPOCH is not set (scripts/release.sh sets it)")
endif()
set(root "${CPACK_TEMPORARY_DIRECTORY}")
if(NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "normalise.cmake: no staging folder '${root}'")
endif()
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${root}/*")
list(SORT entries)
foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${entry}" OR entry MATCHES "(\\.exe|\\.dll|/bin/[^/]+)$")
        file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
             GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    else()
        file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
endforeach()
execute_process(COMMAND touch -h -d "@${epoch}" "${root}" ${entries} COMMAND_ERROR_IS_FATAL ANY)
