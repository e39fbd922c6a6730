# Stub images for the resource tests, built with MinGW's resource compiler and linker: for PE32
# (i686) and PE32+ (x86_64), without resources, with a manifest, with a manifest and a ZIP resource,
# and with every kind the tests care about (manifest, icon, two ZIP resources, a named resource and
# version information; stripped, so that only .reloc follows .rsrc, where the others keep their
# debugging sections after it). The tests read them with objdump of the same toolchain.
# Sets ZQ_PE_STUBS (the files) and ZQ_PE_STUB_DEFINITIONS (compile definitions for the test).
set(stub_source ${CMAKE_CURRENT_LIST_DIR}/stub)
set(stub_dir ${CMAKE_CURRENT_BINARY_DIR}/pe_stubs)
set(ZQ_PE_STUBS)
set(ZQ_PE_STUB_DEFINITIONS ZQ_PE_STUB_DIR="${stub_dir}")
foreach(arch i686 x86_64)
  find_program(ZQ_MINGW_GCC_${arch} ${arch}-w64-mingw32-gcc)
  find_program(ZQ_MINGW_WINDRES_${arch} ${arch}-w64-mingw32-windres)
  find_program(ZQ_MINGW_OBJDUMP_${arch} ${arch}-w64-mingw32-objdump)
  if(NOT ZQ_MINGW_GCC_${arch} OR NOT ZQ_MINGW_WINDRES_${arch} OR NOT ZQ_MINGW_OBJDUMP_${arch})
    message(STATUS "No MinGW ${arch} toolchain: the PE resource tests skip its stubs")
    continue()
  endif()
  list(APPEND ZQ_PE_STUB_DEFINITIONS ZQ_PE_OBJDUMP_${arch}="${ZQ_MINGW_OBJDUMP_${arch}}")
  foreach(variant bare manifest zip full)
    set(exe ${stub_dir}/${arch}_${variant}.exe)
    set(objects)
    set(depends ${stub_source}/stub.c)
    if(NOT variant STREQUAL "bare")
      set(object ${stub_dir}/${arch}_${variant}.res.o)
      add_custom_command(OUTPUT ${object}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${stub_dir}
        COMMAND ${ZQ_MINGW_WINDRES_${arch}} ${variant}.rc -O coff -o ${object}
        WORKING_DIRECTORY ${stub_source}
        DEPENDS ${stub_source}/${variant}.rc ${stub_source}/manifest.xml ${stub_source}/app.ico
                ${stub_source}/old_payload.bin
        COMMENT "Compiling the resources of the ${arch} ${variant} stub")
      set(objects ${object})
      list(APPEND depends ${object})
    endif()
    set(strip)
    if(variant STREQUAL "full")
      set(strip -s)
    endif()
    add_custom_command(OUTPUT ${exe}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${stub_dir}
      COMMAND ${ZQ_MINGW_GCC_${arch}} -O2 ${strip} ${stub_source}/stub.c ${objects} -o ${exe}
      DEPENDS ${depends}
      COMMENT "Linking the ${arch} ${variant} stub")
    list(APPEND ZQ_PE_STUBS ${exe})
  endforeach()
endforeach()
add_custom_target(pe_stubs DEPENDS ${ZQ_PE_STUBS})
