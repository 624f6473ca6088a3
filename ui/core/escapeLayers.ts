// Escape goes to the topmost open dialog or menu only, before any other key handling sees it.
type Layer = { close: () => void }

const layers: Layer[] = []

function onKeyDown(event: KeyboardEvent): void {
  if (event.key !== 'Escape' || event.isComposing || layers.length === 0) return
  event.preventDefault()
  event.stopImmediatePropagation()
  layers[layers.length - 1].close()
}

// Installed as early as possible, in the capture phase of the window, so it runs first.
if (typeof window !== 'undefined') window.addEventListener('keydown', onKeyDown, true)

/** Makes `close` the Escape target until the returned function is called. */
export function pushEscapeLayer(close: () => void): () => void {
  const layer = { close }
  layers.push(layer)
  return () => {
    const at = layers.indexOf(layer)
    if (at >= 0) layers.splice(at, 1)
  }
}
