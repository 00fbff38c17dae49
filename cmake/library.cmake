# libdyr as its users get it, made from dyr_lib (the library behind
# include/dyr/, src/lib/) and the floors it links:
#
#   libdyr.so.0   dyr_shared: the SONAME libdyr.so.0, the file libdyr.so.0.1.0
#                 (the project's version); it exports the C and C++ API only
#   libdyr.a      dyr_static: every object of dyr_lib and of the floors below
#                 it in one archive, so that a program links it alone
#   dyr.pc        for pkg-config
#   dyrConfig.cmake and dyrTargets.cmake: find_package(dyr) gives dyr::dyr
#                 (and dyr::dyr_static)
#
# Installed in two components, as the Debian packages split them (see
# packaging/CMakeLists.txt): "runtime" holds libdyr.so.0, "development" the
# headers, the libdyr.so link, libdyr.a, dyr.pc, the CMake files and the
# examples. In the tree dyr::dyr names the shared library, as a user's own
# build sees it.
if(NOT TARGET dyr_lib)
  message(STATUS "No dyr_lib: libdyr is not built")
  return()
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
enable_language(C)

set(DYR_SOVERSION 0)
set(DYR_API_SOURCE ${PROJECT_SOURCE_DIR}/src/lib/c_api.cpp)

# The C API is part of the library in both forms (and of what dyrtool links).
get_target_property(dyr_lib_sources dyr_lib SOURCES)
if(NOT DYR_API_SOURCE IN_LIST dyr_lib_sources)
  target_sources(dyr_lib PRIVATE ${DYR_API_SOURCE})
endif()

# The version dyr.h states is the project's.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/dyr/dyr.h dyr_h_version
     REGEX "^#define DYR_VERSION_(MAJOR|MINOR|PATCH) ")
string(REGEX REPLACE "[^;]*_MAJOR ([0-9]+);[^;]*_MINOR ([0-9]+);[^;]*_PATCH ([0-9]+)" "\\1.\\2.\\3"
       dyr_h_version "${dyr_h_version}")
if(NOT dyr_h_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "include/dyr/dyr.h says version ${dyr_h_version}, the project is ${PROJECT_VERSION}")
endif()

# The static libraries of this project that a target links, itself included,
# in link order (each before the ones it needs), and the libraries from
# outside the project they link.
function(dyr_static_closure out_targets out_external target)
  set(seen)
  set(external)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(deps ${t} INTERFACE_LINK_LIBRARIES)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(private_deps ${t} LINK_LIBRARIES)
      if(private_deps)
        list(APPEND deps ${private_deps})
      endif()
    endif()
    foreach(dep IN LISTS deps)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
      if(NOT dep OR dep MATCHES "-NOTFOUND$")
        continue()
      endif()
      if(TARGET ${dep})
        get_target_property(imported ${dep} IMPORTED)
        if(imported)
          list(APPEND external ${dep})
        else()
          list(APPEND queue ${dep})
        endif()
      else()
        list(APPEND external ${dep})
      endif()
    endforeach()
  endwhile()
  set(static)
  foreach(t IN LISTS seen)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
      list(APPEND static ${t})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES external)
  set(${out_targets} ${static} PARENT_SCOPE)
  set(${out_external} ${external} PARENT_SCOPE)
endfunction()
dyr_static_closure(DYR_STATIC_PARTS DYR_EXTERNAL_LIBS dyr_lib)

# Everything that goes into libdyr.so is position independent and has
# hidden visibility but for what DYR_API marks (the top-level file sets both
# for every library).
foreach(part IN LISTS DYR_STATIC_PARTS)
  get_target_property(pic ${part} POSITION_INDEPENDENT_CODE)
  get_target_property(visibility ${part} CXX_VISIBILITY_PRESET)
  if(NOT pic OR NOT visibility STREQUAL "hidden")
    message(FATAL_ERROR "${part} goes into libdyr.so: it must be position independent with hidden visibility")
  endif()
endforeach()

set(DYR_PUBLIC_INCLUDES $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

# The shared library: all of dyr_lib (the API is what nothing inside calls),
# the floors' objects as it needs them, the version script keeping every
# other symbol local, and no symbol left undefined.
add_library(dyr_shared SHARED ${DYR_EMPTY_CPP})
target_link_libraries(dyr_shared PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,dyr_lib>")
target_include_directories(dyr_shared INTERFACE ${DYR_PUBLIC_INCLUDES})
set(DYR_VERSION_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/libdyr.map)
target_link_options(dyr_shared PRIVATE -Wl,--version-script=${DYR_VERSION_SCRIPT} -Wl,--no-undefined)
set_target_properties(dyr_shared PROPERTIES
  OUTPUT_NAME dyr VERSION ${PROJECT_VERSION} SOVERSION ${DYR_SOVERSION} EXPORT_NAME dyr
  LINK_DEPENDS ${DYR_VERSION_SCRIPT})
add_library(dyr::dyr ALIAS dyr_shared)

# The static archive: the objects of every static library dyr_lib links.
set(dyr_objects)
foreach(part IN LISTS DYR_STATIC_PARTS)
  list(APPEND dyr_objects $<TARGET_OBJECTS:${part}>)
endforeach()
# (The empty source makes it a C++ library, so that a C program linking it
# is linked with the C++ runtime.)
add_library(dyr_static STATIC ${dyr_objects} ${DYR_EMPTY_CPP})
target_link_libraries(dyr_static INTERFACE ${DYR_EXTERNAL_LIBS})
target_include_directories(dyr_static INTERFACE ${DYR_PUBLIC_INCLUDES})
set_target_properties(dyr_static PROPERTIES OUTPUT_NAME dyr EXPORT_NAME dyr_static)
add_library(dyr::dyr_static ALIAS dyr_static)

# --- installing -------------------------------------------------------------------

install(TARGETS dyr_shared EXPORT dyrTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(TARGETS dyr_static EXPORT dyrTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
# A stripped install (--strip, and the Debian package) keeps the archive's
# symbols but not its debugging information, as Debian's -dev packages do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:dyr_static>\")
  endif()
" COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/dyr DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT development FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")

set(DYR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/dyr)
install(EXPORT dyrTargets NAMESPACE dyr:: DESTINATION ${DYR_CMAKE_DIR} COMPONENT development)

# What a static link needs besides libdyr.a, for dyr.pc and dyrConfig.cmake:
# the C++ runtime, and the libraries from outside the project, by name.
set(DYR_PC_LIBS_PRIVATE -lstdc++ -lm)
set(DYR_CONFIG_DEPENDENCIES)
foreach(lib IN LISTS DYR_EXTERNAL_LIBS)
  if(lib STREQUAL "Threads::Threads")
    list(APPEND DYR_PC_LIBS_PRIVATE -pthread)
  elseif(lib STREQUAL "PNG::PNG")
    list(APPEND DYR_PC_LIBS_PRIVATE -lpng16 -lz)
    string(APPEND DYR_CONFIG_DEPENDENCIES "find_dependency(PNG)\n")
  elseif(lib STREQUAL "GIF::GIF")
    list(APPEND DYR_PC_LIBS_PRIVATE -lgif)
    string(APPEND DYR_CONFIG_DEPENDENCIES "find_dependency(GIF)\n")
  elseif(lib MATCHES "^PkgConfig::(.*)$")
    string(TOLOWER ${CMAKE_MATCH_1} module)
    list(TRANSFORM ${CMAKE_MATCH_1}_LIBRARIES PREPEND -l OUTPUT_VARIABLE flags)
    list(APPEND DYR_PC_LIBS_PRIVATE ${flags})
    string(APPEND DYR_CONFIG_DEPENDENCIES
           "find_dependency(PkgConfig)\npkg_check_modules(${CMAKE_MATCH_1} REQUIRED IMPORTED_TARGET ${module})\n")
  elseif(lib STREQUAL "dl" OR lib STREQUAL "${CMAKE_DL_LIBS}")
    list(APPEND DYR_PC_LIBS_PRIVATE -ldl)
  elseif(lib MATCHES "^-")
    list(APPEND DYR_PC_LIBS_PRIVATE ${lib})
  elseif(TARGET ${lib})
    message(FATAL_ERROR "dyr.pc: no pkg-config name for ${lib}, which dyr_lib links")
  else()
    list(APPEND DYR_PC_LIBS_PRIVATE -l${lib})
  endif()
endforeach()
list(REMOVE_DUPLICATES DYR_PC_LIBS_PRIVATE)
list(JOIN DYR_PC_LIBS_PRIVATE " " DYR_PC_LIBS_PRIVATE)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/dyrConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/generated/dyrConfig.cmake INSTALL_DESTINATION ${DYR_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/generated/dyrConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/generated/dyrConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/generated/dyrConfigVersion.cmake
  DESTINATION ${DYR_CMAKE_DIR} COMPONENT development)

# dyr.pc names the prefix the tree is installed under, which is known only
# when installing (cmake --install --prefix), so it is written then.
set(DYR_PC_FILE ${CMAKE_CURRENT_BINARY_DIR}/generated/install/dyr.pc)
install(CODE "
  set(DYR_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(DYR_PC_LIBDIR \"\\\${prefix}/${CMAKE_INSTALL_LIBDIR}\")
  set(DYR_PC_INCLUDEDIR \"\\\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}\")
  set(DYR_PC_LIBS_PRIVATE \"${DYR_PC_LIBS_PRIVATE}\")
  set(PROJECT_VERSION ${PROJECT_VERSION})
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/dyr.pc.in\" \"${DYR_PC_FILE}\" @ONLY)
" COMPONENT development)
install(FILES ${DYR_PC_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The guide and the examples, where Debian keeps a package's documentation.
set(DYR_DEV_DOC ${CMAKE_INSTALL_DATADIR}/doc/libdyr-dev)
install(FILES ${PROJECT_SOURCE_DIR}/docs/library.md DESTINATION ${DYR_DEV_DOC} COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${DYR_DEV_DOC}/examples
  COMPONENT development)

# --- the examples, built against the library as a user's own build does -----------

add_subdirectory(${PROJECT_SOURCE_DIR}/examples ${CMAKE_CURRENT_BINARY_DIR}/examples)
