# Makes a demo directory under a fresh temporary directory and lets velmor
# rename it: cmake -DVELMOR=<path of the binary> -P demo.cmake
execute_process(COMMAND mktemp -d -t velmor-demo-XXXXXX
                OUTPUT_VARIABLE root OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(dir "${root}/HOLIDAY")
file(MAKE_DIRECTORY "${dir}" "${root}/C" "${dir}/originals")
foreach(name IN ITEMS IMG_2041.jpg IMG_2042.jpg IMG_2043.jpg IMG_2107.JPG
                      IMG_2108.JPG IMG_2109.JPG beach.png notes.txt route.gpx
                      "scan 7.pdf" README)
  file(WRITE "${dir}/${name}" "demo content of ${name}\n")
endforeach()
file(WRITE "${dir}/empty.txt" "")
file(CHMOD "${dir}/notes.txt" PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)

message(STATUS "Before, in ${dir}:")
execute_process(COMMAND ls -l "${dir}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "VELMOR_DRIVE_C=${root}/C" "${VELMOR}"
                WORKING_DIRECTORY "${dir}")
message(STATUS "After:")
execute_process(COMMAND ls -l "${dir}")
message(STATUS "The demo directory stays for you to look at: ${dir}")
