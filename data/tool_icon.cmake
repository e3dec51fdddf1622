# The tool's icon at every size, rendered at build time from its one source,
# data/qtn5570-tool.svg, into the build tree's icon theme layout:
#   <build>/icons/hicolor/<n>x<n>/apps/qtn5570-tool.png
# The program embeds some of these sizes (its window and about-box icon), the
# package installs all of them, so both show the same picture.

set(QTN_TOOL_ICON_SOURCE ${CMAKE_CURRENT_LIST_DIR}/qtn5570-tool.svg)
set(QTN_TOOL_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(QTN_TOOL_ICON_SIZES 16 32 48 64 128 256)
# The sizes the program itself carries (window, task bar, about box).
set(QTN_TOOL_ICON_PROGRAM_SIZES 16 32 48 256)

# The PNG of the given size (the path; made by qtn_tool_icon_rules).
function(qtn_tool_icon_png size out_var)
  set(${out_var} ${QTN_TOOL_ICON_DIR}/hicolor/${size}x${size}/apps/qtn5570-tool.png PARENT_SCOPE)
endfunction()

# The PNGs of the sizes the program carries.
function(qtn_tool_icon_program_pngs out_var)
  set(pngs)
  foreach(size IN LISTS QTN_TOOL_ICON_PROGRAM_SIZES)
    qtn_tool_icon_png(${size} png)
    list(APPEND pngs ${png})
  endforeach()
  set(${out_var} ${pngs} PARENT_SCOPE)
endfunction()

# Adds the commands that render every size, in the calling directory, and
# the target qtn_tool_icon (part of every build) that makes all of them.
function(qtn_tool_icon_rules)
  find_program(QTN_RSVG_CONVERT rsvg-convert)
  if(NOT QTN_RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert not found (Debian package librsvg2-bin); run scripts/setup.sh")
  endif()
  set(pngs)
  foreach(size IN LISTS QTN_TOOL_ICON_SIZES)
    qtn_tool_icon_png(${size} png)
    get_filename_component(dir ${png} DIRECTORY)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${QTN_RSVG_CONVERT} --width ${size} --height ${size} --format png
              --output ${png} ${QTN_TOOL_ICON_SOURCE}
      DEPENDS ${QTN_TOOL_ICON_SOURCE}
      COMMENT "Rendering the tool's icon at ${size}x${size}"
      VERBATIM)
    list(APPEND pngs ${png})
  endforeach()
  add_custom_target(qtn_tool_icon ALL DEPENDS ${pngs})
endfunction()
