# USB IDs written as VVVV:PPPP (hexadecimal), as the board ID list and the firmware's own ID are.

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
