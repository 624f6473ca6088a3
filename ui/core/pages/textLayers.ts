// The text layers built so far for the open document's pages: their spans and the text items the
// spans were made from, for copying in logical order and for marking find's matches.
import type { TextItem } from 'pdfjs-dist/types/src/display/api'

export type BuiltTextLayer = { page: number; container: HTMLElement; spans: HTMLElement[]; items: TextItem[] }

const layers = new Map<number, BuiltTextLayer>()

export function registerTextLayer(layer: BuiltTextLayer): () => void {
  layers.set(layer.page, layer)
  return () => {
    if (layers.get(layer.page) === layer) layers.delete(layer.page)
  }
}

export function textLayerOf(page: number): BuiltTextLayer | undefined {
  return layers.get(page)
}

export function allTextLayers(): BuiltTextLayer[] {
  return [...layers.values()].sort((a, b) => a.page - b.page)
}
