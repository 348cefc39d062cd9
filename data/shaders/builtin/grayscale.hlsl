// Grayscale: the mean of red, green and blue, keeping alpha, times the blend colour.
sampler2D sam0 : register(s0);

float4 blend_color;

float4 main(float2 tex : TEXCOORD0, float4 vColor : COLOR0) : COLOR
{
    float4 s = tex2D(sam0, tex) * vColor;
    float a = dot(s, float4(1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0, 0.0));
    return float4(a, a, a, s.a) * blend_color;
}
