# The Qt code generators that the app's configure turns on for every target cost each target a
# scan and the compile of one more file, empty unless a file of the target declares a Qt object.

# tavlen_generate_qt_code_only_if_declared(TARGET): keeps the generators for TARGET only when one of
# its listed files declares a Qt object, gadget or namespace.
function(tavlen_generate_qt_code_only_if_declared target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(declared OFF)
  foreach(source IN LISTS sources)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    if(EXISTS "${path}")
      file(STRINGS "${path}" declarations REGEX "Q_(OBJECT|GADGET|NAMESPACE)" LIMIT_COUNT 1)
      if(declarations)
        set(declared ON)
        break()
      endif()
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC ${declared} AUTOUIC OFF AUTORCC OFF)
endfunction()
