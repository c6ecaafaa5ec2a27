# Removes every file the last `cmake --install` of this build tree put in
# place, as install_manifest.txt lists them; directories stay.
#   cmake -P uninstall.cmake   (in the build tree)
if(NOT EXISTS install_manifest.txt)
  message(FATAL_ERROR "install_manifest.txt is missing: nothing was installed from here")
endif()
file(STRINGS install_manifest.txt files)
foreach(file IN LISTS files)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
endforeach()
