# Whether every translation has every text of the control's sources: lupdate runs over the
# sources into a copy of each .ts, and any text the copy gains unfinished was never translated.
# Run with -DLUPDATE=... -DSOURCES=a;b -DTRANSLATIONS=x.ts;y.ts -DOPTIONS=... -DWORK=folder.
file(MAKE_DIRECTORY ${WORK})
set(stale "")
foreach(ts ${TRANSLATIONS})
    get_filename_component(name ${ts} NAME)
    configure_file(${ts} ${WORK}/${name} COPYONLY)
    execute_process(COMMAND ${LUPDATE} ${SOURCES} ${OPTIONS} -ts ${WORK}/${name}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "lupdate failed on ${name}:\n${out}")
    endif()
    file(READ ${WORK}/${name} text)
    string(REGEX MATCHALL "type=\"unfinished\"" unfinished "${text}")
    list(LENGTH unfinished count)
    if(count GREATER 0)
        # The plain ones by name (a source with a line break holds markup).
        string(REGEX MATCHALL "<source>[^<]*</source>[ \n]*<translation type=\"unfinished\"" named "${text}")
        string(APPEND stale "${name}: ${count} text(s) not translated, among them:\n${named}\n")
    endif()
endforeach()
if(stale)
    message(FATAL_ERROR "${stale}Run `cmake --build build --target update_translations`, translate the "
        "new texts (linguist) and commit the .ts files.")
endif()
message(STATUS "every translation has every text")
