# The shipped build: a release tree built from the sources without the
# tests, its install tree and uninstall, and the Debian package with its
# fields and lintian's verdict. A check that needs a missing tool says
# "SKIPPED: <tool>" (the tests skip on that text).
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DMODE=<mode> -P install_test.cmake
# MODE: tree (builds the release tree first), package, lintian.
cmake_minimum_required(VERSION 3.25)
set(build "${WORK_DIR}/release")
set(tree "${WORK_DIR}/tree")
set(package_dir "${WORK_DIR}/package")

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

# Ends the script when tool is missing, saying so.
macro(skip_without tool)
  find_program(found_${tool} NAMES ${tool} NO_CACHE)
  if(NOT found_${tool})
    message(STATUS "SKIPPED: ${tool} is not installed")
    return()
  endif()
endmacro()

# The tools cpack needs to make the Debian package.
macro(skip_without_package_tools)
  skip_without(file)
  skip_without(dpkg-deb)
  skip_without(dpkg-shlibdeps)
endmacro()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    fail("'${ARGN}' failed (${status}):\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

function(installed_files prefix result)
  file(GLOB_RECURSE files RELATIVE "${prefix}" "${prefix}/*")
  list(SORT files)
  set(${result} "${files}" PARENT_SCOPE)
endfunction()

# The addresses a packager sets (the default build shows none).
set(email "velmor@example.org")
set(homepage "https://example.org/velmor")

set(expected_files
    bin/velmor
    share/bash-completion/completions/velmor
    share/doc/velmor/changelog.gz
    share/doc/velmor/copyright
    share/man/man1/velmor.1.gz)
# lintian's overrides serve in the package alone.
set(package_files ${expected_files} share/lintian/overrides/velmor)
list(SORT package_files)

# The installed completion offers the options: a bash that reads it completes
# "velmor --u", "velmor --undo --d", "velmor --recursive --u",
# "velmor --json --undo --d", "velmor --json --r", and the modifiers not given yet that go with
# those given, "--order=m" as bash breaks it at "=".
function(check_completion file)
  find_program(bash NAMES bash NO_CACHE)
  if(NOT bash)
    return()
  endif()
  run(${bash} -c [=[
    source "$1" && complete -p velmor &&
    COMP_WORDS=(velmor --u) COMP_CWORD=1 && _velmor && echo "${COMPREPLY[*]}" &&
    COMP_WORDS=(velmor --undo --d) COMP_CWORD=2 && _velmor && echo "${COMPREPLY[*]}" &&
    COMP_WORDS=(velmor --recursive --u) COMP_CWORD=2 && _velmor && echo "${COMPREPLY[*]}" &&
    COMP_WORDS=(velmor --json --undo --d) COMP_CWORD=3 && _velmor && echo "${COMPREPLY[*]}" &&
    COMP_WORDS=(velmor --json --r) COMP_CWORD=2 && _velmor && echo "${COMPREPLY[*]}" &&
    COMP_WORDS=(velmor --group --order = m) COMP_CWORD=4 && _velmor && echo "${COMPREPLY[*]}" &&
    COMP_WORDS=(velmor --order = natural --dry-run "") COMP_CWORD=5 && _velmor && echo "${COMPREPLY[*]}"
  ]=] bash "${file}")
  if(NOT output STREQUAL "complete -F _velmor velmor\n--undo\n--dry-run\n--undo\n--dry-run\n--recursive\nmtime\n--group --append --json --recursive\n")
    fail("the installed completion gives '${output}'")
  endif()
endfunction()

if(MODE STREQUAL "tree")
  file(REMOVE_RECURSE "${WORK_DIR}")
  run(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${build}" -G "${GENERATOR}"
      -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
      "-DVELMOR_EMAIL=${email}" "-DVELMOR_HOMEPAGE=${homepage}")
  if(output MATCHES "GTest|GoogleTest")
    fail("the release build looks for GoogleTest:\n${output}")
  endif()
  run(${CMAKE_COMMAND} --build "${build}")
  # A directory that was there before the install stays after the
  # uninstall; every one the install made goes.
  file(MAKE_DIRECTORY "${tree}/share/man")
  run(${CMAKE_COMMAND} --install "${build}" --prefix "${tree}")
  installed_files("${tree}" files)
  if(NOT files STREQUAL expected_files)
    fail("install tree is '${files}', expected '${expected_files}'")
  endif()
  run("${tree}/bin/velmor" --version)
  if(NOT output STREQUAL "velmor 0.9.1\n")
    fail("the installed velmor says '${output}'")
  endif()
  # The addresses the build was given, on the help screen.
  run(sh -c "echo | '${tree}/bin/velmor' '/?'")
  if(NOT output MATCHES "\n EMail:    ${email}\n Homepage: ${homepage}\n")
    fail("the help screen shows other addresses:\n${output}")
  endif()
  run(gzip -t "${tree}/share/man/man1/velmor.1.gz")
  check_completion("${tree}/share/bash-completion/completions/velmor")
  run(${CMAKE_COMMAND} --build "${build}" --target uninstall)
  file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE "${tree}" "${tree}/*")
  if(NOT left STREQUAL "share;share/man")
    fail("uninstall left '${left}' where 'share;share/man' was there before")
  endif()
  file(REMOVE_RECURSE "${tree}")
  # The package is made from this build next, and must not make the
  # uninstall forget this install, into a tree that is made anew.
  run(${CMAKE_COMMAND} --install "${build}" --prefix "${tree}")
elseif(MODE STREQUAL "package")
  skip_without_package_tools()
  run(${CMAKE_CPACK_COMMAND} -G DEB -B "${package_dir}" --config "${build}/CPackConfig.cmake")
  file(GLOB debs "${package_dir}/*.deb")
  list(LENGTH debs count)
  if(NOT count EQUAL 1)
    fail("expected one package, found '${debs}'")
  endif()
  run(dpkg-deb --contents ${debs})
  string(REGEX MATCHALL " \\./usr/[^\n]*[^/]\n" lines "${output}")
  set(files "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^ \\./usr/(.*)\n$" "\\1" path "${line}")
    list(APPEND files "${path}")
  endforeach()
  list(SORT files)
  if(NOT files STREQUAL package_files)
    fail("the package holds '${files}', expected '${package_files}'")
  endif()
  run(dpkg-deb --field ${debs} Package Version Maintainer Homepage Recommends)
  if(NOT output MATCHES "^Package: velmor\nVersion: 0.9.1\nMaintainer: [^<\n]+ <[^>\n]+>\nHomepage: ${homepage}\nRecommends: bash-completion\n$")
    fail("package fields: ${output}")
  endif()
  # cpack installed into its staging directory; the uninstall still removes
  # the install the tree test made, and nothing under /usr.
  run(${CMAKE_COMMAND} --build "${build}" --target uninstall)
  if(output MATCHES "Removing /usr/" OR NOT output MATCHES "Removing ${tree}/bin/velmor")
    fail("the uninstall after cpack removed:\n${output}")
  endif()
  if(EXISTS "${tree}")
    fail("the uninstall after cpack left the tree, which the install made")
  endif()
elseif(MODE STREQUAL "lintian")
  skip_without_package_tools()  # no package was made
  skip_without(lintian)
  file(GLOB debs "${package_dir}/*.deb")
  if(NOT debs)
    fail("no package to check: the package test did not run")
  endif()
  execute_process(COMMAND lintian -I -E --pedantic ${debs}
                  OUTPUT_VARIABLE tags ERROR_QUIET)
  message(STATUS "lintian -I -E --pedantic:\n${tags}")
  if(tags MATCHES "(^|\n)[EW]: ")
    fail("lintian finds errors or warnings:\n${tags}")
  endif()
else()
  fail("unknown MODE '${MODE}'")
endif()
