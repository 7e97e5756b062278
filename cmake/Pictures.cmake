# The user interface's fixed SVG pictures: the compass logo (assets/orvane) and the social
# icons (build-deps/icons/social, made by scripts/setup). ui/widgets embeds them. The Windows
# build has no SVG renderer, so ui/gui also has them rendered on the build machine
# (rsvg-convert) into PNG files, which it embeds and scales (ui/gui/svg.h).
set(ORVANE_BRAND_DIR ${PROJECT_SOURCE_DIR}/assets/orvane)
set(ORVANE_ICON_DIR ${PROJECT_SOURCE_DIR}/build-deps/icons/social)
set(ORVANE_SOCIAL_ICONS globe github discord x instagram linkedin youtube tiktok)
set(ORVANE_SVG_PICTURES ${ORVANE_BRAND_DIR}/compass.svg)
foreach(icon IN LISTS ORVANE_SOCIAL_ICONS)
  if(EXISTS ${ORVANE_ICON_DIR}/${icon}.svg)
    list(APPEND ORVANE_SVG_PICTURES ${ORVANE_ICON_DIR}/${icon}.svg)
  endif()
endforeach()
# The longer sides of the PNG renderings, from which the Windows build scales each size down.
set(ORVANE_PRERENDERED_SIZES 64 128 256 512 1024)
if(WIN32)
  find_program(ORVANE_RSVG_CONVERT rsvg-convert REQUIRED)
else()
  find_program(ORVANE_RSVG_CONVERT rsvg-convert)
endif()
