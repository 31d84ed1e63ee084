#pragma once

class QPrinter;

namespace qv::consultation {

class SysGraf;

// Prints the chart on one landscape page: drawn afresh on a surface of the
// page's inner width / 1.06 and inner height / 1.2, at screen size (15 twips
// to a pixel of 1/96 inch). The printer's orientation is put back afterwards.
// A failure shows "Ocorreu um erro na impressão do gráfico." with the
// printer's state and name, and returns false.
bool Imprimir(SysGraf& chart, QPrinter& printer);

} // namespace qv::consultation
