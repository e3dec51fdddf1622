# What every target of the project shares: the warnings (as errors), and the
# layer a target belongs to.

# Warning flags, set per target so that only the project's own code is held
# to them.
function(qtn_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Werror)
endfunction()

# The folders each layer's code may include from ("layer/file.h"). Arrows
# point down only: app -> console, transfer, common -> platform. sim/ is an
# independent peer of the tool and includes nothing of it.
set(QTN_LAYER_platform platform)
set(QTN_LAYER_common platform common)
set(QTN_LAYER_console platform common console)
set(QTN_LAYER_transfer platform common transfer)
set(QTN_LAYER_app platform common console transfer app)
set(QTN_LAYER_sim sim)

# The include directory of a layer: a folder of links to the folders the
# layer may include from, and to nothing else. An upward include (console
# including app, platform including common) finds no file and fails.
function(qtn_layer_include_dir layer out_var)
  if(NOT DEFINED QTN_LAYER_${layer})
    message(FATAL_ERROR "unknown layer ${layer}")
  endif()
  set(view ${CMAKE_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${view})
  foreach(folder IN LISTS QTN_LAYER_${layer})
    if(NOT IS_SYMLINK ${view}/${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
    endif()
  endforeach()
  set(${out_var} ${view} PARENT_SCOPE)
endfunction()

# A library of a layer: its warnings and the layer's include directory
# (also for the targets that use it).
function(qtn_layer_library target layer)
  qtn_layer_include_dir(${layer} view)
  target_include_directories(${target} PUBLIC ${view})
  qtn_warnings(${target})
endfunction()
