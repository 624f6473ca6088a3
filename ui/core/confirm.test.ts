import { beforeEach, expect, it } from 'vitest'
import { confirm, useConfirm } from './confirm'

beforeEach(() => useConfirm.setState({ q: null }))

it('a second question answers the first no and takes its place', async () => {
  const first = confirm({ en: 'Drop?', he: 'לבטל?' }, { confirm: { en: 'Drop', he: 'ביטול' }, danger: true })
  expect(useConfirm.getState().q).toMatchObject({ title: { en: 'Drop?' }, danger: true, body: null })
  const second = confirm({ en: 'Replace?', he: 'להחליף?' })
  await expect(first).resolves.toBe(false)
  expect(useConfirm.getState().q).toMatchObject({ title: { en: 'Replace?' }, danger: false, confirm: { en: 'OK' } })
  useConfirm.getState().answer(true)
  await expect(second).resolves.toBe(true)
  expect(useConfirm.getState().q).toBeNull()
})

it('answering with nothing pending does nothing', () => {
  expect(() => useConfirm.getState().answer(true)).not.toThrow()
  expect(useConfirm.getState().q).toBeNull()
})
