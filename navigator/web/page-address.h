// The page's address for the host.
#pragma once

// "CERERE adresa BASE64": the page's address, asked by the host or by the key
// that shows it.
void send_address_request();
