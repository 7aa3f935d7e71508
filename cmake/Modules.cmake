# One static library per source folder; new files are picked up without editing CMake.
set(HM_MODULES "")
function(hm_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp ${CMAKE_SOURCE_DIR}/src/${name}/*.h
       ${CMAKE_SOURCE_DIR}/src/${name}/*.qrc)
  if(NOT _src)
    return()
  endif()
  # Modules not yet present are skipped, so a folder can grow before its neighbours exist.
  set(_deps "")
  foreach(d ${M_DEPS})
    if(d MATCHES "^hm_" AND NOT TARGET ${d})
      continue()
    endif()
    list(APPEND _deps ${d})
  endforeach()
  add_library(hm_${name} STATIC ${_src})
  target_include_directories(hm_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(hm_${name} PUBLIC ${_deps})
  target_compile_options(hm_${name} PRIVATE -Wall -Wextra)
  set(HM_MODULES ${HM_MODULES} hm_${name} PARENT_SCOPE)
endfunction()

# Links every module that exists, in dependency order.
function(hm_link_all target)
  foreach(m viewer exchange assembly payout records report ui exporting data db)
    if(TARGET hm_${m})
      target_link_libraries(${target} PRIVATE hm_${m})
    endif()
  endforeach()
endfunction()
