# Looks at the symbols of the program of the conversion without the file
# layer (convert_core_tests): none of the file layer's classes may be in it,
# defined or called, and nothing that starts a thread or chooses processors,
# so that what it links builds where there are no files and no threads.
#   cmake -DNM=nm -DPROGRAM=.../convert_core_tests -P no_files_or_threads.cmake
execute_process(COMMAND ${NM} -C ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} cannot read ${PROGRAM}")
endif()
set(forbidden
  "recorder::(OutputFile|InputFile|StreamInput|Folder|FileError|IoBuffer|RecorderReader|CompressedInput)"
  "recorder::(usableProcessors|ProcessorShare|runWorkers)"
  "std::thread|std::jthread|std::condition_variable"
  "pthread_create|sched_[gs]etaffinity")
string(REPLACE "\n" ";" lines "${symbols}")
set(found "")
foreach(line IN LISTS lines)
  foreach(pattern IN LISTS forbidden)
    if(line MATCHES "${pattern}")
      string(APPEND found "\n  ${line}")
      break()
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "the conversion without files or threads has their symbols:${found}")
endif()
message("no symbol of the file layer or of threads in ${PROGRAM}")
