#pragma once

#include <memory>

class TControleTrabalho;

// Reads the list the order window opens with (every order not yet sent) on
// a worker, so that its pages are in the cache when it is first asked for,
// and prepares there the statements an order opened reads ahead.
// Nothing is awaited: the job ends on its own, or through the returned
// control. None when there is no local database to read.
std::shared_ptr<TControleTrabalho> AqueceListaPedidos();
