# USB IDs written as VVVV:PPPP (hexadecimal), and the one home of the IDs the system uses: the
# firmware's own, the boards' (the channel opens them, the udev rule names them) and where the
# FX2's boot ROM may answer.
include_guard(GLOBAL)

set(AVERLIN_FIRMWARE_USB_ID "1209:0001" CACHE STRING
    "Vendor:product ID (hexadecimal) of the board running Averlin's firmware; the default is pid.codes' test ID")
set(AVERLIN_BOARD_USB_IDS "${AVERLIN_FIRMWARE_USB_ID};04B4:8613" CACHE STRING
    "Vendor:product IDs (hexadecimal, ;-separated) under which the programmer board enumerates: the firmware's first, then the FX2's default for a firmware that kept it")
set(AVERLIN_BOOTROM_USB_IDS "04B4:8613" CACHE STRING
    "Vendor:product IDs (hexadecimal, ;-separated) under which an FX2 without firmware answers from its boot ROM")

# averlin_split_usb_id(ID VENDOR_VAR PRODUCT_VAR): the two halves of ID in upper case; a fatal
# error for anything that is not VVVV:PPPP.
function(averlin_split_usb_id id vendor_var product_var)
    if(NOT id MATCHES "^([0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]):([0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f])$")
        message(FATAL_ERROR "USB ID '${id}' is not VVVV:PPPP in hexadecimal")
    endif()
    string(TOUPPER "${CMAKE_MATCH_1}" vendor)
    string(TOUPPER "${CMAKE_MATCH_2}" product)
    set(${vendor_var} ${vendor} PARENT_SCOPE)
    set(${product_var} ${product} PARENT_SCOPE)
endfunction()
