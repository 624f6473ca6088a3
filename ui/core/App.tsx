// Placeholder shell; replaced by the application shell.
export function App() {
  return <main>Nibora</main>
}
