// The toolkit's signal calls, for what it does not pass on (its headers are not used: C
// interfaces with a stable ABI).
#pragma once

extern "C" {
unsigned long g_signal_connect_data(void* instance, const char* signal, void (*handler)(), void* data,
                                    void (*destroy)(void*, void*), int flags);
void g_signal_handler_disconnect(void* instance, unsigned long handler);
}
