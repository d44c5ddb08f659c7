# Shared helpers of the build: one library per layer, made from the sources of its folder.

# The Qt headers that nearly every file of a layer includes, compiled once per layer.
set(ZORV_QT_PCH
  <QtCore/QByteArray>
  <QtCore/QString>
  <QtCore/QList>
  <QtCore/QHash>
  <QtCore/QObject>
  <QtCore/QJsonObject>
  <QtCore/QJsonArray>
  <QtCore/QJsonValue>
  <string>
  <vector>
  <functional>
  <memory>
  <optional>
  <variant>)

# zorv_layer(NAME folder-name LINKS libs...): a static library of every .cpp in the folder
# (and its sub-folders); nothing when the folder has no sources yet.
function(zorv_layer name)
  cmake_parse_arguments(L "" "" "LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(target zorv_${name})
  if(NOT sources)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${L_LINKS})
    return()
  endif()
  if(ZORV_SHARED_LAYERS)
    add_library(${target} SHARED ${sources})
    # Calls inside one layer stay direct, as they were in a static library.
    target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  else()
    add_library(${target} STATIC ${sources})
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${L_LINKS})
  target_precompile_headers(${target} PRIVATE ${ZORV_QT_PCH})
  zorv_moc_follows_sources(${target} "${sources}")
endfunction()

# The moc step of a target whose sources are globbed does not notice a header that a pull
# or merge added, so when the list of sources changes its stamp is thrown away and moc runs.
function(zorv_moc_follows_sources target sources)
  set(listing ${CMAKE_CURRENT_BINARY_DIR}/${target}.sources)
  set(before "")
  if(EXISTS ${listing})
    file(READ ${listing} before)
  endif()
  if(NOT before STREQUAL sources)
    file(WRITE ${listing} "${sources}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()
