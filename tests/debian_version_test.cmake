# The source package builds the version the project declares: the newest
# entry of debian/changelog is velmor (VERSION).
#   cmake -DSOURCE_DIR=<checkout> -DVERSION=<project version> -P debian_version_test.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${SOURCE_DIR}/debian/changelog" first LIMIT_COUNT 1)
string(REPLACE "." "\\." version "${VERSION}")
if(NOT first MATCHES "^velmor \\(${version}\\) ")
  message(FATAL_ERROR "debian/changelog begins '${first}', the project is ${VERSION}")
endif()
