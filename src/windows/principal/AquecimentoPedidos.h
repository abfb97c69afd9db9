#pragma once

// Reads the list the order window opens with (every order not yet sent) on
// the reader connection, kept by the connection: the window's first list
// takes those rows while nothing was written since, waiting for the rest
// when it comes before the read ends. The read also prepares there the
// statements an order opened reads ahead. Nothing is awaited here. False
// when there is no local database to read, or the reader is busy.
bool AqueceListaPedidos();

// At the login's end. On a server the read's rows never serve (another
// copy may commit meanwhile): what it has not read by then would only
// compete with the dashboard, and it stops.
void EncerraAquecimentoNoServidor();
