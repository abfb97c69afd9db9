// Linked in, these two pulled the system's whole cryptography library with
// them into every start, for an export or an update's package that most
// sessions never make.
#include "components/XlsxZipSobDemanda.h"

#include "platform/BibliotecaSobDemanda.h"

#include <xlsxwriter.h>
#include <zip.h>

namespace {

struct Xlsx : BibliotecaSobDemanda {
    decltype(&workbook_new) novo = nullptr;
    decltype(&workbook_add_worksheet) planilha = nullptr;
    decltype(&workbook_add_format) formato = nullptr;
    decltype(&format_set_num_format) formatoNumero = nullptr;
    decltype(&worksheet_write_string) texto = nullptr;
    decltype(&worksheet_write_number) numero = nullptr;
    decltype(&worksheet_write_datetime) dataHora = nullptr;
    decltype(&worksheet_set_column) coluna = nullptr;
    decltype(&workbook_close) fecha = nullptr;
    decltype(&lxw_strerror) erro = nullptr;

    Xlsx()
        : BibliotecaSobDemanda("libxlsxwriter.so.4")
    {
        liga(novo, "workbook_new");
        liga(planilha, "workbook_add_worksheet");
        liga(formato, "workbook_add_format");
        liga(formatoNumero, "format_set_num_format");
        liga(texto, "worksheet_write_string");
        liga(numero, "worksheet_write_number");
        liga(dataHora, "worksheet_write_datetime");
        liga(coluna, "worksheet_set_column");
        liga(fecha, "workbook_close");
        liga(erro, "lxw_strerror");
    }
};

const Xlsx &xlsx()
{
    static const Xlsx x;
    return x;
}

struct Zip : BibliotecaSobDemanda {
    decltype(&zip_open) abre = nullptr;
    decltype(&zip_get_num_entries) entradas = nullptr;
    decltype(&zip_get_name) nome = nullptr;
    decltype(&zip_fopen_index) abreEntrada = nullptr;
    decltype(&zip_fread) le = nullptr;
    decltype(&zip_fclose) fechaEntrada = nullptr;
    decltype(&zip_discard) descarta = nullptr;
    decltype(&zip_file_get_external_attributes) atributos = nullptr;

    Zip()
        : BibliotecaSobDemanda("libzip.so.4")
    {
        liga(abre, "zip_open");
        liga(entradas, "zip_get_num_entries");
        liga(nome, "zip_get_name");
        liga(abreEntrada, "zip_fopen_index");
        liga(le, "zip_fread");
        liga(fechaEntrada, "zip_fclose");
        liga(descarta, "zip_discard");
        liga(atributos, "zip_file_get_external_attributes");
    }
};

const Zip &zipLib()
{
    static const Zip z;
    return z;
}

} // namespace

QString FalhaBibliotecaPlanilha() { return QString::fromStdString(xlsx().falha()); }

extern "C" {

// Without the library no workbook is made; the exporter says why.
lxw_workbook *workbook_new(const char *arquivo) { return xlsx().pronta() ? xlsx().novo(arquivo) : nullptr; }

// The rest is reached only through a workbook, which only the library makes.
lxw_worksheet *workbook_add_worksheet(lxw_workbook *w, const char *nome) { return xlsx().planilha(w, nome); }

lxw_format *workbook_add_format(lxw_workbook *w) { return xlsx().formato(w); }

void format_set_num_format(lxw_format *f, const char *formato) { xlsx().formatoNumero(f, formato); }

lxw_error worksheet_write_string(lxw_worksheet *p, lxw_row_t l, lxw_col_t c, const char *t, lxw_format *f)
{
    return xlsx().texto(p, l, c, t, f);
}

lxw_error worksheet_write_number(lxw_worksheet *p, lxw_row_t l, lxw_col_t c, double n, lxw_format *f)
{
    return xlsx().numero(p, l, c, n, f);
}

lxw_error worksheet_write_datetime(lxw_worksheet *p, lxw_row_t l, lxw_col_t c, lxw_datetime *d, lxw_format *f)
{
    return xlsx().dataHora(p, l, c, d, f);
}

lxw_error worksheet_set_column(lxw_worksheet *p, lxw_col_t de, lxw_col_t ate, double largura, lxw_format *f)
{
    return xlsx().coluna(p, de, ate, largura, f);
}

lxw_error workbook_close(lxw_workbook *w) { return xlsx().fecha(w); }

char *lxw_strerror(lxw_error e) { return xlsx().erro(e); }

// Without the library no archive opens, as for a file that is not one.
zip_t *zip_open(const char *arquivo, int modo, int *erro)
{
    if (zipLib().pronta())
        return zipLib().abre(arquivo, modo, erro);
    if (erro)
        *erro = ZIP_ER_INTERNAL;
    return nullptr;
}

// The rest is reached only through an archive, which only the library opens.
zip_int64_t zip_get_num_entries(zip_t *z, zip_flags_t f) { return zipLib().entradas(z, f); }

const char *zip_get_name(zip_t *z, zip_uint64_t i, zip_flags_t f) { return zipLib().nome(z, i, f); }

zip_file_t *zip_fopen_index(zip_t *z, zip_uint64_t i, zip_flags_t f) { return zipLib().abreEntrada(z, i, f); }

zip_int64_t zip_fread(zip_file_t *e, void *buf, zip_uint64_t n) { return zipLib().le(e, buf, n); }

int zip_fclose(zip_file_t *e) { return zipLib().fechaEntrada(e); }

void zip_discard(zip_t *z) { zipLib().descarta(z); }

int zip_file_get_external_attributes(zip_t *z, zip_uint64_t i, zip_flags_t f, zip_uint8_t *sistema,
                                     zip_uint32_t *atributos)
{
    return zipLib().atributos(z, i, f, sistema, atributos);
}

} // extern "C"
