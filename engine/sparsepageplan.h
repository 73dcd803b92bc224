#pragma once

#include "engine/effecttiles.h"

#include <QByteArray>
#include <QList>
#include <QRect>

// Which pages of a sparse texture to commit and which to give back when its wanted pages change:
// one byte per page, row by row (1 = committed or wanted), over a grid `gridWidth` pages wide.
// Pages in both stay as they are, so a small move of the atlas touches only its edges.
struct SparsePagePlan {
    QList<EffectTileRun> commit;
    QList<EffectTileRun> decommit;

    bool operator==(const SparsePagePlan &other) const = default;
};

// Masks of different sizes (a new grid) plan from nothing committed: every wanted page commits
// and nothing is given back, since a texture of another size holds no pages of this one.
SparsePagePlan planSparsePages(const QByteArray &committed, const QByteArray &wanted,
                               int gridWidth);

// The pixels of a run of pages within a width x height texture; the last page of a row or
// column may be cut by the texture's edge.
QRect sparsePageRegion(const EffectTileRun &run, int pageWidth, int pageHeight, int width,
                       int height);

// The pages of a width x height texture: the grid's width and height.
int sparsePageColumns(int width, int pageWidth);
int sparsePageRows(int height, int pageHeight);
