# Runs lv2_validate (sord_validate over Debian's LV2 schemas) on every Turtle file of the bundle;
# fails on any error or warning it reports.
file(GLOB files ${BUNDLE}/*.ttl)
list(LENGTH files count)
if(count LESS 3)
  message(FATAL_ERROR "${BUNDLE} holds ${count} Turtle files")
endif()
execute_process(COMMAND ${VALIDATE} ${files} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0 OR "${out}${err}" MATCHES "(error|warning):" OR NOT "${out}${err}" MATCHES "Found 0 errors")
  message(FATAL_ERROR "the bundle's Turtle files do not validate")
endif()
