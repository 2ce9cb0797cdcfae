# sha256sums.cmake -DDIR=FOLDER: writes FOLDER/SHA256SUMS, one line
# "HASH  NAME" for every file below FOLDER (names relative, with forward
# slashes, sorted), the form that sha256sum -c checks. Run at the end of
# the Windows zip's install, over what the zip holds.
if(NOT IS_DIRECTORY "${DIR}")
    message(FATAL_ERROR "sha256sums.cmake: no folder DIR='${DIR}'")
endif()
file(REMOVE "${DIR}/SHA256SUMS")
file(GLOB_RECURSE files RELATIVE "${DIR}" "${DIR}/*")
list(SORT files)
set(text "")
foreach(name IN LISTS files)
    file(SHA256 "${DIR}/${name}" hash)
    string(APPEND text "${hash}  ${name}\n")
endforeach()
file(WRITE "${DIR}/SHA256SUMS" "${text}")
